// The front end that start-up hands over to: the main dialog on Windows, the
// console conversation in the native build.
#pragma once

// Registers the window classes the front end needs (the Meter).
void RegisterFrontEnd();

// Runs the front end until the user is done; returns when it closes, with
// the status of its last run in sfx.report.exitStatus.
void RunFrontEnd();

// The switches (/?), or with `versionOnly` the version line alone: in a box
// on Windows, on standard output on the console.
void ShowSwitches(bool versionOnly);

// Shows the licence `text` (UTF-8) and asks whether it is accepted; false
// when it is declined. A front end that cannot ask ends the run with the
// reason (FatalError).
bool AskLicence(const char* text);
