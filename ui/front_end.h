// The front end that start-up hands over to: the main dialog on Windows, the
// console conversation in the native build.
#pragma once

// Registers the window classes the front end needs (the Meter).
void RegisterFrontEnd();

// Runs the front end until the user is done; returns when it closes.
void RunFrontEnd();
