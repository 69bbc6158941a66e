// Progress and the user's interrupt on the console.
#pragma once

// Shows the progress bar on a terminal and catches Ctrl-C for the run.
void BeginConsoleProgress();

// Ends the progress line and restores Ctrl-C's usual effect; a complete run
// ends with the bar at 100% and the run's files, bytes and time.
void EndConsoleProgress(bool complete);
