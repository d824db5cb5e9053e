#include "app/manager_files.h"

#include "app/regular_file.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>

namespace gearloft {

bool ReadManagerFile(const QString& path, QByteArray* bytes, qint64 maxBytes) {
    QString why;
    const int fd = OpenRegularFile(path, maxBytes, &why);
    if (fd < 0) {
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The file may have grown since it was measured: never more than the
    // bound is read, in pieces, so that no buffer of the bound's size is
    // set aside for a small file.
    bytes->clear();
    char piece[64 * 1024];
    while (bytes->size() <= maxBytes) {
        const qint64 wanted =
            std::min<qint64>(static_cast<qint64>(sizeof piece), maxBytes + 1 - bytes->size());
        const qint64 got = file.read(piece, wanted);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes->append(piece, static_cast<qsizetype>(got));
    }
    return bytes->size() <= maxBytes;
}

// ---------------------------------------------------------------------------
// Steam's key-value text

namespace {

class SteamTokens {
public:
    enum class Kind { Text, Open, Close, End, Bad };

    explicit SteamTokens(const QString& text) : m_text(text) {}

    Kind Next(QString* token) {
        SkipSpaceAndComments();
        if (m_pos >= m_text.size()) {
            return Kind::End;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('{')) {
            ++m_pos;
            return Kind::Open;
        }
        if (c == QLatin1Char('}')) {
            ++m_pos;
            return Kind::Close;
        }
        token->clear();
        if (c == QLatin1Char('"')) {
            ++m_pos;
            while (m_pos < m_text.size()) {
                const QChar d = m_text.at(m_pos++);
                if (d == QLatin1Char('"')) {
                    return Kind::Text;
                }
                if (d == QLatin1Char('\\') && m_pos < m_text.size()) {
                    const QChar e = m_text.at(m_pos++);
                    token->append(e == QLatin1Char('n')   ? QChar(u'\n')
                                  : e == QLatin1Char('t') ? QChar(u'\t')
                                                          : e);
                    continue;
                }
                token->append(d);
            }
            return Kind::Bad;  // the file ends inside the string
        }
        // A bare token runs to white space, a brace or a quote. Conditions
        // such as [$WIN32] after a value are bare tokens too, and are read as
        // keys without values: refused, which Steam's own files never need.
        while (m_pos < m_text.size()) {
            const QChar d = m_text.at(m_pos);
            if (d.isSpace() || d == QLatin1Char('{') || d == QLatin1Char('}') ||
                d == QLatin1Char('"')) {
                break;
            }
            token->append(d);
            ++m_pos;
        }
        return Kind::Text;
    }

private:
    void SkipSpaceAndComments() {
        while (m_pos < m_text.size()) {
            if (m_text.at(m_pos).isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                while (m_pos < m_text.size() && m_text.at(m_pos) != QLatin1Char('\n')) {
                    ++m_pos;
                }
            } else {
                return;
            }
        }
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

}  // namespace

std::optional<ManagerEntries> ParseSteamKeyValues(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    SteamTokens tokens(text);
    ManagerEntries entries;
    QStringList path;
    QString key;
    for (;;) {
        SteamTokens::Kind kind = tokens.Next(&key);
        if (kind == SteamTokens::Kind::End) {
            return path.isEmpty() ? std::optional(entries) : std::nullopt;
        }
        if (kind == SteamTokens::Kind::Close) {
            if (path.isEmpty()) {
                return std::nullopt;
            }
            path.removeLast();
            continue;
        }
        if (kind != SteamTokens::Kind::Text) {
            return std::nullopt;
        }
        QString value;
        kind = tokens.Next(&value);
        if (kind == SteamTokens::Kind::Open) {
            if (path.size() >= kMaxManagerFileDepth) {
                return std::nullopt;
            }
            path.append(key);
            continue;
        }
        if (kind != SteamTokens::Kind::Text || entries.size() >= kMaxManagerFileEntries) {
            return std::nullopt;
        }
        entries.append({path + QStringList{key}, value});
    }
}

// ---------------------------------------------------------------------------
// The YAML that Lutris and Bottles write

namespace {

// Reads a scalar's text as written after "key:" or "- ", comments removed;
// nothing when a quote is not closed or text follows the closing quote.
std::optional<QString> YamlScalar(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        QString value;
        qsizetype pos = 1;
        while (pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c == QLatin1Char('"')) {
                const QString rest = text.mid(pos).trimmed();
                if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('#'))) {
                    return std::nullopt;
                }
                return value;
            }
            if (c == QLatin1Char('\\') && pos < text.size()) {
                const QChar e = text.at(pos++);
                switch (e.unicode()) {
                    case 'n':
                        value.append(QChar(u'\n'));
                        break;
                    case 't':
                        value.append(QChar(u'\t'));
                        break;
                    case '0':
                        value.append(QChar(u'\0'));
                        break;
                    case 'x':
                    case 'u':
                    case 'U': {
                        const int digits = e == QLatin1Char('x')   ? 2
                                           : e == QLatin1Char('u') ? 4
                                                                   : 8;
                        bool ok = false;
                        const uint code = text.mid(pos, digits).toUInt(&ok, 16);
                        // Surrogates are halves of characters, never characters.
                        if (!ok || text.mid(pos, digits).size() != digits || code > 0x10FFFF ||
                            (code >= 0xD800 && code <= 0xDFFF)) {
                            return std::nullopt;
                        }
                        pos += digits;
                        value.append(
                            QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
                        break;
                    }
                    default:
                        value.append(e);  // \\ \" \/ and the rest stand for themselves
                        break;
                }
                continue;
            }
            value.append(c);
        }
        return std::nullopt;
    }
    if (text.startsWith(QLatin1Char('\''))) {
        QString value;
        qsizetype pos = 1;
        while (pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c == QLatin1Char('\'')) {
                if (pos < text.size() && text.at(pos) == QLatin1Char('\'')) {
                    value.append(c);
                    ++pos;
                    continue;
                }
                const QString rest = text.mid(pos).trimmed();
                if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('#'))) {
                    return std::nullopt;
                }
                return value;
            }
            value.append(c);
        }
        return std::nullopt;
    }
    // A plain scalar ends at " #".
    qsizetype comment = text.indexOf(QLatin1String(" #"));
    if (text.startsWith(QLatin1Char('#'))) {
        comment = 0;
    }
    return (comment < 0 ? text : text.left(comment)).trimmed();
}

// Where the ":" that ends a mapping key lies in `content`, or -1 when the
// line is no "key: value" (the colon must end the line or come before a
// space; a quoted key may hold anything).
qsizetype YamlKeyEnd(const QString& content, QString* key) {
    if (content.startsWith(QLatin1Char('"')) || content.startsWith(QLatin1Char('\''))) {
        const QChar quote = content.at(0);
        qsizetype close = 1;
        while (close < content.size()) {
            if (content.at(close) == QLatin1Char('\\') && quote == QLatin1Char('"')) {
                close += 2;
                continue;
            }
            if (content.at(close) == quote) {
                break;
            }
            ++close;
        }
        if (close >= content.size() || close + 1 >= content.size() ||
            content.at(close + 1) != QLatin1Char(':')) {
            return -1;
        }
        const std::optional<QString> unquoted = YamlScalar(content.left(close + 1));
        if (!unquoted) {
            return -1;
        }
        *key = *unquoted;
        return close + 1;
    }
    for (qsizetype pos = 0; pos < content.size(); ++pos) {
        if (content.at(pos) == QLatin1Char(':') &&
            (pos + 1 == content.size() || content.at(pos + 1) == QLatin1Char(' '))) {
            *key = content.left(pos).trimmed();
            return key->isEmpty() ? -1 : pos;
        }
        if (content.at(pos) == QLatin1Char('#') && pos > 0 &&
            content.at(pos - 1) == QLatin1Char(' ')) {
            return -1;
        }
    }
    return -1;
}

struct YamlFrame {
    QStringList path;
    int indent = -1;  // the indentation of its entries; -1 until the first
    int items = 0;    // sequence items seen
    bool sequence = false;
};

class YamlReader {
public:
    std::optional<ManagerEntries> Read(const QString& text) {
        m_frames = {YamlFrame{}};
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
            qsizetype indent = 0;
            while (indent < line.size() && line.at(indent) == QLatin1Char(' ')) {
                ++indent;
            }
            const QString content = line.mid(indent).trimmed();
            if (content.isEmpty() || content.startsWith(QLatin1Char('#'))) {
                continue;
            }
            if (indent < line.size() && line.at(indent) == QLatin1Char('\t')) {
                return std::nullopt;  // YAML never indents with tabs
            }
            if (indent == 0 &&
                (content == QLatin1String("---") || content.startsWith(QLatin1String("--- ")) ||
                 content == QLatin1String("..."))) {
                if (!Finish()) {
                    return std::nullopt;
                }
                m_frames = {YamlFrame{}};
                continue;
            }
            if (!Line(static_cast<int>(indent), content)) {
                return std::nullopt;
            }
        }
        if (!Finish()) {
            return std::nullopt;
        }
        return m_entries;
    }

private:
    bool Line(int indent, const QString& content) {
        // More deeply indented than the entry before it, which was a
        // scalar: the scalar goes on.
        if (m_pending && indent > m_pendingIndent) {
            if (m_pendingBlock) {
                m_pendingText +=
                    (m_pendingText.isEmpty() ? QString() : QStringLiteral("\n")) + content;
            } else {
                m_pendingText += QLatin1Char(' ') + content;
            }
            return true;
        }
        if (!Finish()) {
            return false;
        }
        // Leave the containers this line is not inside of. A sequence may
        // stand at its key's own indentation ("key:" then "- item").
        const bool item = content == QLatin1String("-") || content.startsWith(QLatin1String("- "));
        while (m_frames.size() > 1) {
            const YamlFrame& last = m_frames.last();
            const int parent = m_frames[m_frames.size() - 2].indent;
            const bool leave = last.indent < 0 ? indent < parent || (indent == parent && !item)
                                               : indent < last.indent ||
                                                     (last.sequence && !item &&
                                                      indent == last.indent && indent == parent);
            if (!leave) {
                break;
            }
            m_frames.removeLast();
        }
        YamlFrame& frame = m_frames.last();
        if (frame.indent < 0) {
            frame.indent = indent;
        } else if (indent != frame.indent) {
            return false;
        }
        return Content(indent, content);
    }

    // One entry of the current frame: a sequence item or "key: value".
    bool Content(int indent, const QString& content) {
        YamlFrame& frame = m_frames.last();
        if (content == QLatin1String("-") || content.startsWith(QLatin1String("- "))) {
            frame.sequence = true;
            const QStringList path = frame.path + QStringList{QString::number(frame.items++)};
            const QString rest = content.mid(1);
            const QString item = rest.trimmed();
            if (item.isEmpty()) {
                return Open(path);
            }
            QString key;
            if (!item.startsWith(QLatin1Char('{')) && !item.startsWith(QLatin1Char('[')) &&
                YamlKeyEnd(item, &key) >= 0) {
                // "- key: value": a mapping whose entries line up with "key".
                if (!Open(path)) {
                    return false;
                }
                const int itemIndent =
                    indent + 1 + static_cast<int>(rest.size() - rest.trimmed().size());
                m_frames.last().indent = itemIndent;
                return Content(itemIndent, item);
            }
            return Scalar(path, indent, item);
        }
        QString key;
        const qsizetype end = YamlKeyEnd(content, &key);
        if (end < 0) {
            return false;
        }
        const QStringList path = frame.path + QStringList{key};
        const QString value = content.mid(end + 1).trimmed();
        if (value.isEmpty() || value.startsWith(QLatin1Char('#'))) {
            return Open(path);
        }
        return Scalar(path, indent, value);
    }

    bool Open(const QStringList& path) {
        if (path.size() > kMaxManagerFileDepth) {
            return false;
        }
        m_frames.append(YamlFrame{path, -1, 0, false});
        return true;
    }

    bool Scalar(const QStringList& path, int indent, const QString& raw) {
        m_pending = true;
        m_pendingPath = path;
        m_pendingIndent = indent;
        m_pendingBlock = raw.startsWith(QLatin1Char('|')) || raw.startsWith(QLatin1Char('>'));
        m_pendingText = m_pendingBlock ? QString() : raw;
        return true;
    }

    // Records the scalar that the lines so far have given.
    bool Finish() {
        if (!m_pending) {
            return true;
        }
        m_pending = false;
        if (m_entries.size() >= kMaxManagerFileEntries) {
            return false;
        }
        if (m_pendingBlock) {
            m_entries.append({m_pendingPath, m_pendingText});
            return true;
        }
        const std::optional<QString> value = YamlScalar(m_pendingText);
        if (!value) {
            return false;
        }
        m_entries.append({m_pendingPath, *value});
        return true;
    }

    QList<YamlFrame> m_frames;
    ManagerEntries m_entries;
    bool m_pending = false;
    bool m_pendingBlock = false;
    QStringList m_pendingPath;
    int m_pendingIndent = 0;
    QString m_pendingText;
};

bool SameKeys(const QStringList& a, const QStringList& b, qsizetype count, Qt::CaseSensitivity cs) {
    for (qsizetype i = 0; i < count; ++i) {
        if (a.at(i).compare(b.at(i), cs) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ManagerEntries> ParseSimpleYaml(const QByteArray& text) {
    return YamlReader().Read(QString::fromUtf8(text));
}

QString ManagerValue(const ManagerEntries& entries, const QStringList& keys,
                     Qt::CaseSensitivity cs) {
    for (const ManagerEntry& entry : entries) {
        if (entry.keys.size() == keys.size() && SameKeys(entry.keys, keys, keys.size(), cs)) {
            return entry.value;
        }
    }
    return QString();
}

ManagerEntries ManagerChildren(const ManagerEntries& entries, const QStringList& keys,
                               Qt::CaseSensitivity cs) {
    ManagerEntries children;
    for (const ManagerEntry& entry : entries) {
        if (entry.keys.size() == keys.size() + 1 && SameKeys(entry.keys, keys, keys.size(), cs)) {
            children.append(entry);
        }
    }
    return children;
}

}  // namespace gearloft
