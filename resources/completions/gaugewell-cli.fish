# fish completion for gaugewell-cli

complete -c gaugewell-cli -f
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch history prices limits' -a status -d 'Print one report (the default)'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch history prices limits' -a watch -d 'Print a report whenever the figures change'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch history prices limits' -a history -d 'Print the window by local day'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch history prices limits' -a prices -d 'Print the prices replies are priced by'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from status watch history prices limits' -a limits -d 'Print the limit messages of the service and the cap they suggest'
complete -c gaugewell-cli -n 'not __fish_seen_argument -l waybar' -l json -d 'One JSON object with every figure'
complete -c gaugewell-cli -n 'not __fish_seen_argument -l json -l by; and not __fish_seen_subcommand_from history prices limits' -l waybar -d 'One JSON object for a waybar custom module'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from watch prices' -l at -x -d 'Compute at this ISO 8601 time'
complete -c gaugewell-cli -n '__fish_seen_subcommand_from history limits' -l days -x -d 'The last N days, 1 to 90'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from watch history prices limits; and not __fish_seen_argument -l waybar' -l by -x -a 'project session model' -d 'Where the money went'
complete -c gaugewell-cli -n '__fish_seen_subcommand_from history' -l by -x -a 'project model' -d 'Where the money went'
complete -c gaugewell-cli -n 'not __fish_seen_subcommand_from prices' -l cap -x -d 'Use this cost cap in US dollars'
complete -c gaugewell-cli -s h -l help -d 'Show the help'
complete -c gaugewell-cli -l version -d 'Show the version'
