// Readers of the game managers' own configuration files: Steam's text
// key-value files (libraryfolders.vdf, appmanifest_<id>.acf) and the small
// part of YAML that Lutris and Bottles write. These files belong to other
// programs and may be anything by the time they are read, so every reader
// takes the bytes of a file of bounded size, keeps its nesting and its number
// of entries bounded, and answers "not such a file" rather than guessing.
//
// Both readers flatten the file into its leaves: each value with the path of
// keys that leads to it, in file order.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gearloft {

// The largest manager file read: real ones are a few kilobytes.
inline constexpr qint64 kMaxManagerFileBytes = 1024 * 1024;
// Deepest nesting and most leaves a reader accepts.
inline constexpr int kMaxManagerFileDepth = 32;
inline constexpr int kMaxManagerFileEntries = 20000;

struct ManagerEntry {
    QStringList keys;  // from the outermost key to the value's own
    QString value;
};
using ManagerEntries = QList<ManagerEntry>;

// Reads a regular file of at most maxBytes whole, without blocking on a
// pipe or a device; false when it is missing, not a regular file or larger.
bool ReadManagerFile(const QString& path, QByteArray* bytes,
                     qint64 maxBytes = kMaxManagerFileBytes);

// Steam's key-value text: "key" "value" pairs and "key" { ... } blocks,
// tokens quoted (with \\ \" \n \t escapes) or bare, // comments. Nothing
// when the text is not well formed: an unclosed string or block, a stray
// "}", a key without a value, nesting deeper or entries more than the bounds.
std::optional<ManagerEntries> ParseSteamKeyValues(const QByteArray& text);

// Block mappings and sequences by indentation (a sequence item's key is its
// index, "0", "1", ...), plain, 'single' and "double" quoted scalars, scalars
// continued on more deeply indented lines, # comments and "---". Flow
// collections ({}, [a, b]) and block scalars (| >) are kept as their text.
// Nothing when the text is not such YAML (tabs in indentation, a line that is
// neither a key nor an item, an unclosed quote) or exceeds the bounds.
std::optional<ManagerEntries> ParseSimpleYaml(const QByteArray& text);

// The first value whose key path is `keys`, compared with `cs`; empty when
// there is none.
QString ManagerValue(const ManagerEntries& entries, const QStringList& keys,
                     Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The entries whose key path begins with `keys` and is one longer: the
// direct children of a mapping, in file order.
ManagerEntries ManagerChildren(const ManagerEntries& entries, const QStringList& keys,
                               Qt::CaseSensitivity cs = Qt::CaseSensitive);

}  // namespace gearloft
