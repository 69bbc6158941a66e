// The one instance of the process-wide state record.
#include "core/sfx_context.h"

#if defined(_WIN32) && defined(__i386__)
SfxContext sfxRecord;
#else
SfxContext sfx;
#endif
