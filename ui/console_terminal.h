// Progress and the user's interrupt on the console.
#pragma once

// Shows the progress bar on a terminal and catches Ctrl-C for the run.
void BeginConsoleProgress();

// Clears the progress line and restores Ctrl-C's usual effect.
void EndConsoleProgress();
