// The front end of the Windows stub: the main dialog is built on this seam;
// until then start-up ends after the start-up message.
#include "ui/front_end.h"
#include "ui/progress.h"

void RegisterFrontEnd() {}

void RunFrontEnd() {}

void ShowUnzippingStatus() {}

void SetMeterPosition(unsigned) {}

bool CheckUserAbort() { return false; }
