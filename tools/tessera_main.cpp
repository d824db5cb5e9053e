// tessera: the chunk-file tool. Looks inside level files (tree, cat, check),
// takes them apart and puts them together again (unpack, pack) and runs the
// container codec (compress, decompress), all through the shared library.
#include "app/app_paths.h"
#include "tools/cli/bound_library.h"
#include "tools/cli/chunk_folder.h"
#include "tools/cli/chunk_stream.h"
#include "tools/cli/cli_io.h"
#include "tools/cli/command_line.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace gearloft::cli {
namespace {

// Prefixes every Complain and UsageError message, names the application and the command line, and
// is handed to FinishOutput at exit.
const QString kProgram = QStringLiteral("tessera");

// Shared by compress and decompress; RunCodec checks "force" only when OUT is "-" and standard
// output is a terminal.
QCommandLineOption ForceOption() {
    return QCommandLineOption(QStringList{QStringLiteral("f"), QStringLiteral("force")},
                              QStringLiteral("Write to standard output even when it is a "
                                             "terminal."));
}

// One option name, "json", with help text per command; RunTree and RunCheck both test
// isSet("json") to pick their output form.
QCommandLineOption JsonOption(const QString& what) {
    return QCommandLineOption(QStringLiteral("json"), what);
}

// The two trailing numbers of each entry match its synopsis: tree takes exactly one FILE and cat
// two operands, while check's FILE... pairs 1 with -1. Run dispatches on the name, and any name it
// does not match falls through to RunCheck, so a command added here needs its own branch there
// too.
std::vector<Command> Commands() {
    return {
        {QStringLiteral("tree"),
         QStringLiteral("FILE [--json]"),
         QStringLiteral(
             "Show the chunk tree of a plain or compressed level file, one line per\n"
             "chunk indented two spaces per folder level: name, \"folder\" or \"data\",\n"
             "the chunk's size as the stream holds it (12 + payload) and its offset\n"
             "in the plain stream. Name bytes outside printable ASCII, and the\n"
             "backslash, are written \\xNN; trailing zero bytes are dropped. Past 64\n"
             "levels the indentation stays at 128 spaces and the line begins with\n"
             "its level in brackets: [depth 65]."),
         {JsonOption(QStringLiteral("One JSON object per chunk: name, folder, size, offset and, "
                                    "for folders, children."))},
         1,
         1},
        {QStringLiteral("cat"),
         QStringLiteral("FILE PATH"),
         QStringLiteral("Write the payload of one data chunk to standard output. PATH is chunk\n"
                        "names joined by \"/\" below the root (REBENVDT/QELENVIR); NAME#n picks\n"
                        "the n-th child of that name, counted from 0; \\xNN stands for a byte."),
         {},
         2,
         2},
        {QStringLiteral("unpack"),
         QStringLiteral("FILE DIR"),
         QStringLiteral("Write the tree into the new or empty folder DIR: a folder per folder\n"
                        "chunk, a file per data chunk, and manifest.json, which keeps the order\n"
                        "and the exact names."),
         {},
         2,
         2},
        {QStringLiteral("pack"),
         QStringLiteral("DIR FILE [--plain]"),
         QStringLiteral("Build a level file from a folder that unpack wrote (after any edits).\n"
                        "Unpacking and packing again gives the same plain stream byte for byte\n"
                        "when the stream's sizes were exact. A manifest or folder that does not\n"
                        "describe a valid tree is refused; nothing outside DIR is read."),
         {QCommandLineOption(QStringLiteral("plain"),
                             QStringLiteral("Write the plain chunk stream instead of a "
                                            "compressed container."))},
         2,
         2},
        {QStringLiteral("compress"),
         QStringLiteral("IN OUT"),
         QStringLiteral("Code the bytes of IN into a REBCRIF1 container in OUT (\"-\": standard\n"
                        "input or output)."),
         {ForceOption()},
         2,
         2},
        {QStringLiteral("decompress"),
         QStringLiteral("IN OUT"),
         QStringLiteral("Decode the container IN into its plain bytes in OUT (\"-\": standard\n"
                        "input or output)."),
         {ForceOption()},
         2,
         2},
        {QStringLiteral("check"),
         QStringLiteral("FILE... [--json]"),
         QStringLiteral("Load each file and report \"FILE: ok (container|plain, N chunks, M "
                        "bytes)\"\nor \"FILE: <reason>\" on standard output; M is the plain "
                        "stream's size.\nA chunk that runs past the end of its folder counts as "
                        "damage here."),
         {JsonOption(QStringLiteral("An array of {file, ok, format, chunks, plain_size, "
                                    "error}."))},
         1,
         -1},
    };
}

// ---------------------------------------------------------------------------
// Loading a level file for the commands that look inside it

struct LoadedStream {
    // The stream after any container is decoded; the chunks in walk describe these bytes, and
    // PayloadOf and UnpackTree read their payloads from them.
    PlainStream plain;
    StreamWalk walk;
};

// Steps run in a fixed order: read at most RIF_MAX_FILE_SIZE bytes, ask the library, decode to a
// plain stream, drop the raw bytes, walk. A decode or walk failure is reported before the
// library's refusal, so a file both reject gets the more specific reason. On failure loaded may be
// partly filled, and RunCheck reads plain.ok and plain.container from it even then.
bool LoadStream(const TESSERAEXPORT& lib, const QString& path, Strictness strictness,
                LoadedStream* loaded, QString* error) {
    QByteArray file;
    if (!ReadWholeFile(path, RIF_MAX_FILE_SIZE, &file, error)) {
        return false;
    }
    // LoadRif takes a 32-bit size, so anything larger would wrap in the cast below instead of
    // being refused.
    if (static_cast<std::uint64_t>(file.size()) > std::numeric_limits<std::uint32_t>::max()) {
        *error = QStringLiteral("larger than 4 GiB, more than a chunk file can hold");
        return false;
    }
    // The library has the last word: what it does not load is not a level.
    // It is asked first, and its tree freed at once, so that the tree and
    // the walk below are never held together.
    RifItem* root = lib.LoadRif(file.constData(), static_cast<std::uint32_t>(file.size()));
    const bool libraryLoads = root != nullptr;
    lib.DeleteRifItem(root);
    loaded->plain = ToPlainStream(file);
    // For a container the raw bytes and the decoded stream would otherwise both stay in memory for
    // the whole walk.
    file = QByteArray();
    if (!loaded->plain.ok) {
        *error = loaded->plain.error;
        return false;
    }
    // strictness is the only thing that differs between callers: check passes kStrict, the other
    // reading commands kAsLoaded.
    loaded->walk = WalkStream(loaded->plain.bytes, strictness, loaded->plain.container);
    if (!loaded->walk.ok) {
        *error = loaded->walk.error;
        return false;
    }
    // Tested last on purpose, so the stream's own error, when there is one, wins over this general
    // one.
    if (!libraryLoads) {
        *error = QStringLiteral("the library does not load it");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// tree
//
// Written line by line as the walk is gone through, never gathered first:
// the output of a large tree may be many times the file. Indentation stops
// growing past kIndentedLevels, so that a line's length does not grow with
// the depth: a file nested thousands of folders deep prints in as little
// memory as a flat one.

constexpr int kIndentedLevels = 64;

// Two spaces per step, capped at 128 spaces: depth 3 gives 6 spaces, depth 100 gives 128.
// EmitTreeJson passes doubled depths, so its indentation already stops growing at chunk depth 32.
QByteArray Indent(int depth) {
    return QByteArray(2 * std::min(depth, kIndentedLevels), ' ');
}

// The fwrite result is not checked here; RunTree's single fflush at the end is what catches a
// failed write.
void Emit(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QString JsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

// The walk as nested JSON, written without recursion (a tree may be nested
// far deeper than a recursive writer's stack allows).
void EmitTreeJson(const StreamWalk& walk) {
    // Always equal to hasItems.size(); each entry says whether that open children list already
    // holds an item and so needs a comma before the next.
    int openFolders = 0;  // folders whose "children" list is open
    std::vector<bool> hasItems;
    // Closes the innermost folder: the "]" is indented halfway between the folder and its
    // children, and the "}" lines up with the folder's "{". A folder at depth 1 has its "{" at 4
    // spaces, its children at 8, "]" at 6 and "}" at 4. newLine is false for a folder with no
    // children, which gives "[]".
    const auto close = [&](bool newLine) {
        Emit((newLine ? QByteArray("\n") + Indent(2 * openFolders - 1) : QByteArray()) + "]\n" +
             Indent(2 * openFolders - 2) + "}");
        --openFolders;
        hasItems.pop_back();
    };
    for (const Chunk& chunk : walk.chunks) {
        // The walk lists chunks in stream order, so a chunk that is shallower than the open lists
        // ends every folder deeper than it.
        while (openFolders > chunk.depth) {
            close(true);
        }
        // The first chunk stands outside any list and gets no separator; within a list only the
        // first item goes without a comma.
        if (!hasItems.empty()) {
            Emit(hasItems.back() ? ",\n" : "\n");
            hasItems.back() = true;
        }
        Emit(Indent(2 * chunk.depth) +
             QStringLiteral("{\"name\": %1, \"folder\": %2, \"size\": %3, \"offset\": %4")
                 .arg(JsonString(EscapeName(chunk.name())),
                      chunk.folder ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(chunk.size)
                 .arg(chunk.offset)
                 .toLatin1());
        // A folder's object is left open with its children list started; close() finishes both
        // once a shallower chunk or the end of the walk arrives.
        if (chunk.folder) {
            Emit(", \"children\": [");
            ++openFolders;
            hasItems.push_back(false);
        } else {
            Emit("}");
        }
    }
    // Folders still open at the end are closed from the innermost outwards, and an empty one still
    // closes as "[]".
    while (openFolders > 0) {
        close(hasItems.back());
    }
    Emit("\n");
}

// Loads the chunk file a command reads, as the library's load takes it; false
// (having said why) when it cannot.
bool LoadForReading(const TESSERAEXPORT& lib, const QString& file, LoadedStream* loaded) {
    QString error;
    // Strictness::kAsLoaded is used by tree, cat and unpack; check alone asks for kStrict.
    if (LoadStream(lib, file, Strictness::kAsLoaded, loaded, &error)) {
        return true;
    }
    Complain(kProgram, file + QStringLiteral(": ") + error);
    return false;
}

int RunTree(const TESSERAEXPORT& lib, const CommandLine& line) {
    // The operand counts were checked with the command line.
    const QStringList operands = line.parser().positionalArguments();
    LoadedStream loaded;
    if (!LoadForReading(lib, operands[0], &loaded)) {
        return kExitFailed;
    }
    if (line.parser().isSet(QStringLiteral("json"))) {
        EmitTreeJson(loaded.walk);
    } else {
        for (const Chunk& chunk : loaded.walk.chunks) {
            // Past kIndentedLevels the indentation no longer shows the level, so it is spelled
            // out: a chunk at depth 65 gets 128 spaces and then "[depth 65] ".
            const QByteArray depth =
                chunk.depth > kIndentedLevels
                    ? QByteArray("[depth ") + QByteArray::number(chunk.depth) + "] "
                    : QByteArray();
            Emit(Indent(chunk.depth) + depth +
                 QStringLiteral("%1 %2 %3 %4\n")
                     .arg(EscapeName(chunk.name()),
                          chunk.folder ? QStringLiteral("folder") : QStringLiteral("data"))
                     .arg(chunk.size)
                     .arg(chunk.offset)
                     .toLatin1());
        }
    }
    // One flush covers every Emit above, so a failed write to a closed pipe or a full disk still
    // ends in kExitFailed.
    if (std::fflush(stdout) != 0) {
        Complain(kProgram, QStringLiteral("cannot write to standard output"));
        return kExitFailed;
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// cat

struct PathStep {
    // The name's bytes once \xNN escapes are undone, compared byte for byte with chunk.name().
    QByteArray name8;
    // Which of the same-named children of one folder to take, counted from 0; 0 when the step has
    // no "#n".
    int index = 0;
};

// Splits on every "/", so empty parts from "A//B" or a trailing "/" are refused as empty names.
// The last "#" starts the index: "QELENVIR#2" is name QELENVIR, index 2, and "A#1#2" is name
// "A#1", index 2. Refuses "A#", "A#x" and "A#-1", and leaves steps partly filled on failure.
bool ParsePath(const QString& path, std::vector<PathStep>* steps) {
    if (path.isEmpty()) {
        return false;
    }
    for (const QString& part : path.split(QLatin1Char('/'))) {
        PathStep step;
        QString name = part;
        const qsizetype hash = part.lastIndexOf(QLatin1Char('#'));
        if (hash >= 0) {
            const QString digits = part.mid(hash + 1);
            bool ok = !digits.isEmpty();
            // Allows ASCII digits only, so a sign as in "#-1" or "#+1" is refused before toInt
            // sees it.
            for (const QChar c : digits) {
                ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }
            // toInt still fails past the int range, as for "#99999999999", and that is refused
            // too.
            const int index = ok ? digits.toInt(&ok) : 0;
            if (!ok) {
                return false;
            }
            step.index = index;
            name = part.left(hash);
        }
        if (name.isEmpty() || !UnescapeName(name, &step.name8)) {
            return false;
        }
        steps->push_back(step);
    }
    return true;
}

int RunCat(const TESSERAEXPORT& lib, const CommandLine& line) {
    const QStringList operands = line.parser().positionalArguments();
    std::vector<PathStep> steps;
    // The path is checked before the file is read, so a malformed path costs no load.
    if (!ParsePath(operands[1], &steps)) {
        return UsageError(
            kProgram,
            QStringLiteral("'%1' is not a chunk path (NAME/NAME#n/...)").arg(operands[1]));
    }
    LoadedStream loaded;
    const QString& file = operands[0];
    if (!LoadForReading(lib, file, &loaded)) {
        return kExitFailed;
    }
    const std::vector<Chunk>& chunks = loaded.walk.chunks;
    // The search starts at chunk 0, the root the path is written below.
    int current = 0;
    QString walked;
    for (const PathStep& step : steps) {
        // Rebuilds the path walked so far for messages: names re-escaped and "#0" left out.
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + EscapeName(step.name8) +
                  (step.index > 0 ? QStringLiteral("#%1").arg(step.index) : QString());
        // Checked before every step, so a path that goes on past a data chunk names that chunk in
        // the error.
        if (!chunks[current].folder) {
            Complain(kProgram, QStringLiteral("%1: %2: %3 is data, not a folder")
                                   .arg(file, walked, EscapeName(chunks[current].name())));
            return kExitFailed;
        }
        int seen = 0;
        int found = -1;
        // A folder's subtree follows it in the walk up to the first chunk that is no deeper than
        // it. Only direct children (parent == current) are counted, and seen grows only when the
        // name matches as well. With children A, B, A, the path "A#1" picks the third child.
        for (std::size_t i = current + 1;
             i < chunks.size() && chunks[i].depth > chunks[current].depth; ++i) {
            if (chunks[i].parent == current && chunks[i].name() == step.name8 &&
                seen++ == step.index) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) {
            Complain(kProgram, QStringLiteral("%1: %2: no such chunk").arg(file, walked));
            return kExitFailed;
        }
        current = found;
    }
    // The path has to end on data; naming a folder, including the whole path being only folders,
    // is an error.
    if (chunks[current].folder) {
        Complain(kProgram, QStringLiteral("%1: %2: is a folder, not data").arg(file, walked));
        return kExitFailed;
    }
    if (!WriteStandardOutput(PayloadOf(loaded.plain.bytes, chunks[current]))) {
        Complain(kProgram, QStringLiteral("cannot write to standard output"));
        return kExitFailed;
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// unpack and pack

int RunUnpack(const TESSERAEXPORT& lib, const CommandLine& line) {
    // Loads exactly as tree and cat do; UnpackTree's errors already carry their own context and
    // are printed as they are.
    const QStringList operands = line.parser().positionalArguments();
    LoadedStream loaded;
    if (!LoadForReading(lib, operands[0], &loaded)) {
        return kExitFailed;
    }
    QString error;
    if (!UnpackTree(loaded.plain.bytes, loaded.walk, operands[1], &error)) {
        Complain(kProgram, error);
        return kExitFailed;
    }
    return kExitOk;
}

// Codes a plain stream into a container through the library.
bool Compress(const TESSERAEXPORT& lib, const QByteArray& plain, QByteArray* container,
              QString* error) {
    // An empty input is refused here, before the library is called.
    if (plain.isEmpty()) {
        *error = QStringLiteral("nothing to compress: the input is empty");
        return false;
    }
    // CompressRif takes a 32-bit size, so a larger input is refused rather than truncated in the
    // cast.
    if (static_cast<std::uint64_t>(plain.size()) > std::numeric_limits<std::uint32_t>::max()) {
        *error = QStringLiteral("the input is larger than 4 GiB");
        return false;
    }
    std::uint32_t size = 0;
    void* block =
        lib.CompressRif(plain.constData(), static_cast<std::uint32_t>(plain.size()), &size);
    if (block == nullptr || size == 0) {
        // A null block or a zero size both count as failure; whatever came back is released either
        // way.
        lib.ReleaseBuffer(block);
        *error = QStringLiteral(
            "the library could not compress it (out of memory, or the "
            "container would exceed 4 GiB)");
        return false;
    }
    *container = QByteArray(static_cast<const char*>(block), size);
    // The bytes are copied into container first, so the library's buffer can be released at once.
    lib.ReleaseBuffer(block);
    return true;
}

int RunPack(const TESSERAEXPORT& lib, const CommandLine& line) {
    const QStringList operands = line.parser().positionalArguments();
    QByteArray plain;
    QString error;
    // PackTree turns the folder into a plain stream; the file is compressed unless --plain is
    // given.
    if (!PackTree(operands[0], &plain, &error)) {
        Complain(kProgram, error);
        return kExitFailed;
    }
    // output starts as the plain stream, which is what --plain writes; Compress replaces it only
    // when it succeeds.
    QByteArray output = plain;
    if (!line.parser().isSet(QStringLiteral("plain")) && !Compress(lib, plain, &output, &error)) {
        Complain(kProgram, operands[0] + QStringLiteral(": ") + error);
        return kExitFailed;
    }
    // What no load would read is not written.
    if (output.size() > qsizetype{RIF_MAX_FILE_SIZE}) {
        // The limit is the same one LoadStream passes to ReadWholeFile, so any file pack writes is
        // small enough for tree, cat, unpack and check to read.
        Complain(kProgram, QStringLiteral("%1: the level file would be %2 bytes, more than the "
                                          "%3 a level file may have")
                               .arg(operands[0])
                               .arg(output.size())
                               .arg(RIF_MAX_FILE_SIZE));
        return kExitFailed;
    }
    if (!WriteWholeFile(operands[1], output, &error)) {
        Complain(kProgram, operands[1] + QStringLiteral(": ") + error);
        return kExitFailed;
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// compress and decompress

int RunCodec(const TESSERAEXPORT& lib, const CommandLine& line, bool compress) {
    // compress and decompress share this path and differ only in the read limit and the step
    // between reading and writing.
    const QStringList operands = line.parser().positionalArguments();
    // Binary bytes on a terminal are of no use and can upset it: refused
    // before any input is read, unless asked for.
    if (operands[1] == QLatin1String("-") && IsTerminal(STDOUT_FILENO) &&
        !line.parser().isSet(QStringLiteral("force"))) {
        // Returned before any input is read, so refusing costs nothing even when IN is a large
        // file or standard input.
        return UsageError(kProgram, QStringLiteral("%1: binary data not written to a terminal; "
                                                   "redirect standard output or use --force")
                                        .arg(line.command().name));
    }
    QByteArray input;
    QByteArray output;
    QString error;
    const QString in =
        operands[0] == QLatin1String("-") ? QStringLiteral("standard input") : operands[0];
    // A plain stream to compress may be as long as a 32-bit size allows; a
    // container to expand is a level file.
    const qint64 limit =
        compress ? qint64{std::numeric_limits<std::uint32_t>::max()} : qint64{RIF_MAX_FILE_SIZE};
    // The input is read whole, and a larger one is refused at this limit.
    if (!ReadWholeFile(operands[0], limit, &input, &error)) {
        Complain(kProgram, in + QStringLiteral(": ") + error);
        return kExitFailed;
    }
    if (compress) {
        if (!Compress(lib, input, &output, &error)) {
            Complain(kProgram, in + QStringLiteral(": ") + error);
            return kExitFailed;
        }
    } else {
        // ToPlainStream accepts a plain stream as well, reporting container false; decompress
        // requires a container, so that case becomes an error here.
        PlainStream plain = ToPlainStream(input);
        if (plain.ok && !plain.container) {
            plain.ok = false;
            plain.error = QStringLiteral("not a container: it does not begin with REBCRIF1");
        }
        if (!plain.ok) {
            Complain(kProgram, in + QStringLiteral(": ") + plain.error);
            return kExitFailed;
        }
        output = plain.bytes;
    }
    if (!WriteWholeFile(operands[1], output, &error)) {
        Complain(kProgram, operands[1] + QStringLiteral(": ") + error);
        return kExitFailed;
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// check

int RunCheck(const TESSERAEXPORT& lib, const CommandLine& line) {
    // Every file is checked even after one fails; the exit status is kExitFailed when any file
    // failed.
    const QStringList files = line.parser().positionalArguments();
    const bool json = line.parser().isSet(QStringLiteral("json"));
    QJsonArray reports;
    int status = kExitOk;
    for (const QString& file : files) {
        // A fresh LoadedStream per file, so nothing from one file's load is seen in the next
        // file's report.
        LoadedStream loaded;
        QString error;
        const bool ok = LoadStream(lib, file, Strictness::kStrict, &loaded, &error);
        if (!ok) {
            status = kExitFailed;
        }
        // Also read after a failure, when the file may still have decoded as a container before
        // the walk or the library refused it.
        const QString format =
            loaded.plain.container ? QStringLiteral("container") : QStringLiteral("plain");
        if (json) {
            QJsonObject report{{QStringLiteral("file"), file}, {QStringLiteral("ok"), ok}};
            // format is null only when nothing is known: decoding failed and the file was not a
            // container. chunks and plain_size are given only for a file that loaded.
            report.insert(QStringLiteral("format"), loaded.plain.ok || loaded.plain.container
                                                        ? QJsonValue(format)
                                                        : QJsonValue());
            report.insert(
                QStringLiteral("chunks"),
                ok ? QJsonValue(static_cast<qint64>(loaded.walk.chunks.size())) : QJsonValue());
            report.insert(
                QStringLiteral("plain_size"),
                ok ? QJsonValue(static_cast<qint64>(loaded.plain.bytes.size())) : QJsonValue());
            report.insert(QStringLiteral("error"), ok ? QJsonValue() : QJsonValue(error));
            reports.append(report);
        } else if (ok) {
            Print(QStringLiteral("%1: ok (%2, %3 chunks, %4 bytes)\n")
                      .arg(file, format)
                      .arg(loaded.walk.chunks.size())
                      .arg(loaded.plain.bytes.size()));
        } else {
            Print(QStringLiteral("%1: %2\n").arg(file, error));
        }
    }
    // The array is printed once, after all files, so JSON output appears only when every file has
    // been tried.
    if (json) {
        Print(QString::fromUtf8(QJsonDocument(reports).toJson(QJsonDocument::Indented)));
    }
    return status;
}

}  // namespace
}  // namespace gearloft::cli

namespace {

// The command line is parsed before the library is bound, so help, version and usage errors work
// even where no library can be found.
int Run(int argc, char** argv) {
    using namespace gearloft::cli;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(kProgram);

    CommandLine line(kProgram,
                     QStringLiteral("Look inside, take apart, put together and check chunk files "
                                    "(.rif),\nplain or compressed."),
                     Commands());
    int status = kExitOk;
    const QString version =
        QStringLiteral(PROJECT_VERSION " (Tessera library " TESSERA_VERSION_TEXT ")");
    // kExit covers help, version and usage errors, with status already set by Parse.
    if (line.Parse(Arguments(argc, argv), version, &status) == CommandLine::Outcome::kExit) {
        return status;
    }

    BoundLibrary library;
    QString why;
    // Bind tries the candidate paths for the running program; when none binds, why says what went
    // wrong.
    if (!library.Bind(gearloft::RunningProgramPaths().libraryCandidates, &why)) {
        Complain(kProgram, why);
        return kExitFailed;
    }
    const TESSERAEXPORT& lib = library.api();
    const QString& name = line.command().name;
    if (name == QLatin1String("tree")) {
        return RunTree(lib, line);
    }
    if (name == QLatin1String("cat")) {
        return RunCat(lib, line);
    }
    if (name == QLatin1String("unpack")) {
        return RunUnpack(lib, line);
    }
    if (name == QLatin1String("pack")) {
        return RunPack(lib, line);
    }
    if (name == QLatin1String("compress") || name == QLatin1String("decompress")) {
        return RunCodec(lib, line, name == QLatin1String("compress"));
    }
    // Only check is left, given the names Commands declares.
    return RunCheck(lib, line);
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    // The command's status is passed through FinishOutput before main returns it.
    return gearloft::cli::FinishOutput(gearloft::cli::kProgram, status);
}
