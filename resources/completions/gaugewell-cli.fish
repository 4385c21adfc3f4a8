# fish completion for gaugewell-cli

complete -c gaugewell-cli -f
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch' -a status -d 'Print one report (the default)'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch' -a watch -d 'Print a report whenever the figures change'
complete -c gaugewell-cli -n 'not __fish_seen_argument -l waybar' -l json -d 'One JSON object with every figure of the window'
complete -c gaugewell-cli -n 'not __fish_seen_argument -l json' -l waybar -d 'One JSON object for a waybar custom module'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from watch' -l at -x -d 'Compute the window at this ISO 8601 time'
complete -c gaugewell-cli -l cap -x -d 'Use this cost cap in US dollars'
complete -c gaugewell-cli -s h -l help -d 'Show the help'
complete -c gaugewell-cli -l version -d 'Show the version'
