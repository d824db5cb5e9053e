# fish completion for tessera, the chunk-file tool.
set -l commands tree cat unpack pack compress decompress check
complete -c tessera -f
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a tree -d 'Show the chunk tree of a level file'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a cat -d 'Write the payload of one data chunk'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a unpack -d 'Write the tree into a folder'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a pack -d 'Build a level file from an unpacked folder'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a compress -d 'Code bytes into a container'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a decompress -d 'Decode a container into its plain bytes'
complete -c tessera -n "not __fish_seen_subcommand_from $commands" -a check -d 'Load each file and report what is wrong'
complete -c tessera -n "__fish_seen_subcommand_from $commands" -F
complete -c tessera -n "__fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c tessera -n "__fish_seen_subcommand_from tree check" -l json -d 'Write JSON'
complete -c tessera -n "__fish_seen_subcommand_from pack" -l plain -d 'Write the plain chunk stream'
complete -c tessera -n "__fish_seen_subcommand_from compress decompress" -l force -d 'Write binary data to a terminal'
