// A grey scan can reach the command as colour: the engine widens every DIB of a native
// transfer to 24-bit colour, and a file transfer is read back the same way. The source did
// scan grey, so the page is narrowed back before it is written or compared with the request.
#pragma once

class TOVBitmap;

// Replaces a 24-bit colour page whose every pixel has equal channels by the 8-bit grey page
// it came from; true when it did. A page with any coloured pixel is left as it is.
bool NarrowToGray(TOVBitmap& page);
