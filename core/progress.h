// What the extraction reports to the front end while it runs, and how the
// user may stop it. The engine below calls these; each front end in ui/
// (the main dialog, the console) implements them.
#pragma once

// Shows "Unzipping NAME" for the entry being written (names.outputName).
void ShowUnzippingStatus();

// Moves the meter to `position` percent and paints it at once.
void SetMeterPosition(unsigned position);

// One pass of the busy loop: handles what the user did meanwhile; true
// when the user has just confirmed that the run is to be aborted.
bool CheckUserAbort();

// One entry of /list (entry.localHeader and names.entryName hold it).
void ListEntry();
