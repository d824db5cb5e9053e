// The safe start: a skin module is code from outside the program, and one
// that crashes (while it loads, in InitSkin or while the dialog draws) would
// end every later start the same way. A marker file in the settings folder
// is written before the skin loads and removed when the program ends
// normally; a start that finds it left over opens the plain dialog instead.
#pragma once

#include <QString>

namespace gearloft {

class SafeStartMarker {
public:
    // The marker "gearloft.running" in the folder of the settings file.
    explicit SafeStartMarker(const QString& settingsFile);

    const QString& path() const { return m_path; }

    // What a leftover marker tells of the start that wrote it.
    struct Leftover {
        bool found = false;
        // The start that wrote it is still running (a second copy of the
        // program): it did not crash.
        bool stillRunning = false;
        QString skinFile;  // the "Skin" setting of that start
        QString skinName;  // the skin's name, once its description was read
    };
    Leftover Read() const;

    // Writes (or rewrites) the marker for this process and the skin about to
    // load; false when it cannot be written (the start then goes on without
    // the protection).
    bool Write(const QString& skinFile, const QString& skinName = QString());
    // Removes the marker if this process wrote it; a marker of another
    // running copy stays.
    void Remove();
    // Removes a leftover marker whatever wrote it.
    void Discard();

private:
    QString m_path;
    bool m_written = false;
};

}  // namespace gearloft
