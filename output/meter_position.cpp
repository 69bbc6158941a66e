// The meter's position, worked out from the bytes unzipped and the total
// the stub record gives; each front end paints it (core/progress.h).
#include "output/meter_position.h"

#include "core/stub_record.h"
#include "core/progress.h"

void RefreshMeter(bool onlyWhenMoved) {
    if (!sfx.ui.meterVisible) return;
    uint32_t total = RecordTotalSize();
    uint32_t position;
    if (total >= 100) position = sfx.output.bytesDone / (total / 100);
    else if (total > 0) position = sfx.output.bytesDone * 100u / total;
    else position = 100;  // nothing to unzip but empty files
    // A repaint that would show the position already shown is left out,
    // which on a large archive saves thousands of them.
    if (onlyWhenMoved && position + 1 == sfx.output.meterShownPlusOne) return;
    sfx.output.meterShownPlusOne = position + 1;
    SetMeterPosition(position & 0xFFFF);
}
