// The small rules of start-up: file names beside the program, the command
// line switch and the splash screen's duration.
#include "app/start_up_rules.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace gearloft {
namespace {

TEST(StartUpRules, SplashDurationFromSettingAndSwitch) {
    struct Case {
        int setting;
        QStringList arguments;
        std::uint32_t expected;
    } const cases[] = {
        {2000, {}, 2000},
        {499, {}, 0},
        {500, {}, 500},
        {10000, {}, 10000},
        {10001, {}, 10000},
        {20000, {}, 10000},
        {-1, {}, 10000},
        {0, {}, 0},
        {2000, {QStringLiteral("-NoSplash")}, 0},
        {2000, {QStringLiteral("x/nosplashy")}, 0},
        {2000, {QStringLiteral("level"), QStringLiteral("/NOSPLASH")}, 0},
        {2000, {QStringLiteral("-nosplas")}, 2000},
        {2000, {QStringLiteral("nosplash")}, 2000},
        {2000, {QStringLiteral("-no"), QStringLiteral("splash")}, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplashDuration(c.setting, HasNoSplashSwitch(c.arguments)), c.expected)
            << c.setting << " " << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(StartUpRules, CommandLineRequests) {
    struct Case {
        QStringList arguments;
        CommandLineRequest expected;
        const char* unknown;
    } const cases[] = {
        {{}, CommandLineRequest::kRun, ""},
        {{"-nosplash"}, CommandLineRequest::kRun, ""},
        {{"-NoSplash", "level", "/nosplash"}, CommandLineRequest::kRun, ""},
        {{"--x-nosplash-y"}, CommandLineRequest::kRun, ""},
        {{"anything", "-"}, CommandLineRequest::kRun, ""},
        {{"-platform", "offscreen", "-style=fusion", "--reverse"}, CommandLineRequest::kRun, ""},
        // A toolkit option's value is never read as an option of its own.
        {{"-style", "--help"}, CommandLineRequest::kRun, ""},
        {{"--help"}, CommandLineRequest::kHelp, ""},
        {{"-nosplash", "-h"}, CommandLineRequest::kHelp, ""},
        {{"--version", "--help"}, CommandLineRequest::kVersion, ""},
        {{"--bogus"}, CommandLineRequest::kUsage, "--bogus"},
        {{"-v"}, CommandLineRequest::kUsage, "-v"},
        {{"-reverse=1"}, CommandLineRequest::kUsage, "-reverse=1"},
        {{"-x", "--help"}, CommandLineRequest::kUsage, "-x"},
    };
    for (const Case& c : cases) {
        QString unknown;
        EXPECT_EQ(ReadCommandLine(c.arguments, &unknown), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(unknown, QString::fromLatin1(c.unknown));
    }
}

#ifdef GEARLOFT_PROGRAM
// Without any display: the answers come before a window system is needed.
TEST(StartUpRules, ProgramAnswersHelpVersionAndUnknownOptionsWithoutADisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QLatin1String(name));
    }
    struct Case {
        QStringList arguments;
        const char* output;  // standard output goes to this file; null: a pipe
        int exitCode;
        const char* text;  // in standard output (status 0) or error (otherwise)
    } const cases[] = {
        {{"--help"}, nullptr, 0, "Usage: gearloft"},
        {{"-nosplash", "-h"}, nullptr, 0, "--version"},
        {{"--version"}, nullptr, 0, "gearloft " PROJECT_VERSION_TEXT},
        {{"--bogus"}, nullptr, 2, "unknown option '--bogus'"},
        {{"--help"}, "/dev/full", 1, "cannot write to standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        if (c.output != nullptr && !QFileInfo::exists(QLatin1String(c.output))) {
            continue;
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        if (c.output != nullptr) {
            process.setStandardOutputFile(QLatin1String(c.output));
        }
        process.start(QStringLiteral(GEARLOFT_PROGRAM), c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QByteArray text =
            c.exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError();
        EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
    }
}
#endif

TEST(StartUpRules, FilesBesideTheProgram) {
    struct Case {
        const char* program;
        const char* expected;
    } const cases[] = {
        {"/opt/gearloft/bin/gearloft", "/opt/gearloft/bin/gearloft.cfg"},
        {"/opt/gear.loft/bin/gearloft", "/opt/gear.loft/bin/gearloft.cfg"},
        {"/opt/bin/Gearloft.exe", "/opt/bin/Gearloft.cfg"},
        {"/opt/bin/gear.loft.bin", "/opt/bin/gear.loft.cfg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiblingFilePath(QString::fromLatin1(c.program), QStringLiteral("cfg")),
                  QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(SiblingFilePath(QStringLiteral("/opt/bin/gearloft"), QStringLiteral("html")),
              QStringLiteral("/opt/bin/gearloft.html"));
    EXPECT_EQ(ProgramDir(QStringLiteral("/opt/bin/gearloft")), QStringLiteral("/opt/bin"));
}

}  // namespace
}  // namespace gearloft
