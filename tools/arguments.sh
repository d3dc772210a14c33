# Sourced by the scripts of tools/: how each answers --help and refuses an
# argument it does not know.

# Prints the usage on stdout and ends the script with status 0.
show_usage() {
    printf '%s\n' "$1"
    exit 0
}

# refuse SCRIPT COMPLAINT USAGE: one line naming the wrong argument, the usage,
# status 2.
refuse() {
    printf '%s: %s (see sh %s --help)\n%s\n' "$1" "$2" "$1" "$3" >&2
    exit 2
}

# no_arguments SCRIPT USAGE "$@": for a script that takes no argument.
no_arguments() {
    script=$1
    text=$2
    shift 2
    [ "$#" -eq 0 ] && return 0
    case $1 in
    --help | -h)
        [ "$#" -eq 1 ] && show_usage "$text"
        shift
        ;;
    esac
    refuse "$script" "unknown argument $1" "$text"
}
