// The manufacturing test: the Manufacturing button; the run itself is the manufacturing
// engine, ticked by MainTimer.
#include "app/REReVurudovIva.h"

void REReVurudovIva::OnManufacturing()
{
    int selection = -1;
    int count = 0;
    DeviceRecord record;
    if (CurSelDev(selection, count, record) != kResultOk)
        return;
    SelectedDevice = record;
    // A run under way starts over; its countdown is left as it is.
    manufacture_.Start(SelectedDevice);
    RearmForCountdown();
}
