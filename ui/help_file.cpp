#include "ui/help_file.h"

#include "app/app_state.h"
#include "app/debug_output.h"
#include "app/url_opener.h"
#include "app/user_interaction.h"

#include <QFileInfo>
#include <QUrl>

namespace gearloft {

void OpenHelpFile(const AppState& state) {
    const QString& path = state.paths.helpFile;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        state.ui->ShowMessage(QStringLiteral("ERROR: Cannot open the help file '%1'!").arg(path),
                              MessageIcon::Error);
        return;
    }
    QString why;
    if (state.urlOpener == nullptr || !state.urlOpener->Open(QUrl::fromLocalFile(path), &why)) {
        DebugOutput(QStringLiteral("ERROR: no program opens '%1'%2\n")
                        .arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why)
                        .toLocal8Bit()
                        .constData());
        state.ui->ShowMessage(
            QStringLiteral("ERROR: No program to show the help file was found!\nThe help file is "
                           "'%1'; open it with a web browser.")
                .arg(path),
            MessageIcon::Error);
    }
}

}  // namespace gearloft
