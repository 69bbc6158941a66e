// "Run Arcova": handing the archive to the full archiver. Windows build only.
#pragma once

// True when the archiver was started; false (with message 27 when it is not
// installed) otherwise.
bool LaunchFullArchiver();
