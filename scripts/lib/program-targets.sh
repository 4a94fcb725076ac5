# Sourced by the scripts that build the program to run it: what scripts/run builds, which is
# everything `cmake --install` puts in place (the main program, its helper and the rendered icons),
# so that the README's install step works after any of them.
program_targets="wox-quorvanel kestrova_helper kestrova_icons"
