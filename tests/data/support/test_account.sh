#!/bin/sh
# Makes the password account the loopback servers check (lvtest, password
# lvpass). Tests start at the same moment, and two useradd runs at once can
# leave the home directory to a uid that is no longer the account's: the
# check and the creation run under one lock, and the home is handed to the
# account whatever made it.
exec 9>/tmp/lumvek-test-account.lock
flock 9 || exit 1
id lvtest >/dev/null 2>&1 || { useradd -m -s /bin/bash lvtest && echo lvtest:lvpass | chpasswd; } || exit 1
mkdir -p /home/lvtest && chown lvtest:lvtest /home/lvtest
