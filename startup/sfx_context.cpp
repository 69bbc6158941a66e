// The one instance of the process-wide state record.
#include "startup/sfx_context.h"

SfxContext sfx;
