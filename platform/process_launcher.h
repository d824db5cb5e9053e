// Starting the game and the program itself through the system: what runs is
// decided by ResolveLaunch (a Windows program through Wine), and the program
// is detached so that it lives on after Gearloft ends.
#pragma once

#include "app/game_launch.h"
#include "app/game_managers.h"
#include "app/start_up_services.h"

#include <optional>
#include <utility>

namespace gearloft {

class ProcessLauncher : public ProgramLauncher {
public:
    // `findProgram` finds Wine and the game managers' programs, `managers`
    // says where the managers keep their files (the user's own when not
    // given); tests pass their own.
    explicit ProcessLauncher(ProgramFinder findProgram = FindOnPath,
                             std::optional<ManagerFolders> managers = std::nullopt)
        : m_findProgram(std::move(findProgram)), m_managers(std::move(managers)) {}

    using ProgramLauncher::Launch;
    bool Launch(const LaunchCommand& command, QString* whyNot) override;

private:
    ProgramFinder m_findProgram;
    std::optional<ManagerFolders> m_managers;
};

}  // namespace gearloft
