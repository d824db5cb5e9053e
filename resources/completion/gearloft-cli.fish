# fish completion for gearloft-cli, the level equipment program.
set -l commands list set restore
complete -c gearloft-cli -f
complete -c gearloft-cli -l game -r -a '(__fish_complete_directories)' -d "The game's folder"
complete -c gearloft-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c gearloft-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c gearloft-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Every level with its state, switches and spears'
complete -c gearloft-cli -n "not __fish_seen_subcommand_from $commands" -a set -d 'Change the named switches and the spear count'
complete -c gearloft-cli -n "not __fish_seen_subcommand_from $commands" -a restore -d "Write the levels' default equipment"
complete -c gearloft-cli -n "__fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c gearloft-cli -n "__fish_seen_subcommand_from list" -l json -d 'One JSON object per level'
for switch in pistol shoulder-cannon disk grappling-hook medicomp jet-pack
    complete -c gearloft-cli -n "__fish_seen_subcommand_from set" -l $switch -x -a 'on off' -d "Turn the $switch on or off"
end
complete -c gearloft-cli -n "__fish_seen_subcommand_from set" -l spears -x -d 'The spear count, 0 to 255'
complete -c gearloft-cli -n "__fish_seen_subcommand_from set restore" -a all -d 'Every level'
