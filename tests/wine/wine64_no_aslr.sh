#!/bin/sh
# Wine's 64-bit loader with the address space laid out without randomisation, for it and every
# process it starts; wine_env.sh says why the tests start Wine this way.
exec setarch -R /usr/lib/wine/wine64 "$@"
