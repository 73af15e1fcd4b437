// The view's integer tables between scaled (screen) coordinates and image coordinates, one
// pair per axis. They are built for a zoom, a destination size and a content size, and only
// re-windowed when the origin moves, so painting and mouse handling agree to the pixel
// without multiplying by the zoom per pixel.
//
// A global table covers the whole scaled image plus one destination width; a window is an
// offset into it for the current origin.
#pragma once

#include <cstddef>
#include <vector>

// One axis: screen-to-image and image-to-screen.
class TOVAxisLookupTable {
 public:
  // Rebuilds for zoom (per cent), the destination size (frx or fry), the content size and the
  // scaled content size (fZZWW or fZZHH). Leaves everything empty when a size is 0.
  void Build(double zoom, int destinationSize, int contentSize, int scaledContentSize);
  void Clear();

  // The first screen pixel of the image pixel under scaled coordinate v, or v itself where the
  // tables do not reach.
  int Snap(int v, int scaledContentSize) const;
  // Places the windows for the (snapped) origin and the first image pixel drawn.
  void SetWindow(int snappedOrigin, int firstSourcePixel);

  int Scr2BmpSize() const { return fScr2BmpSize; }
  int Bmp2ScrSize() const { return fBmp2ScrSize; }
  // Entries of the windows; callers check the index against the sizes.
  int Scr2Bmp(int i) const { return fGScr2Bmp[fScr2BmpStart + static_cast<std::size_t>(i)]; }
  int Bmp2Scr(int i) const { return fGBmp2Scr[fBmp2ScrStart + static_cast<std::size_t>(i)]; }
  // The screen-to-image window as a plain array of Scr2BmpSize() entries (nullptr when empty),
  // for the row kernels.
  const int* Scr2BmpWindow() const { return fScr2BmpSize > 0 ? fGScr2Bmp.data() + fScr2BmpStart : nullptr; }

  int GlobalScr2BmpSize() const { return static_cast<int>(fGScr2Bmp.size()); }
  int GlobalBmp2ScrSize() const { return static_cast<int>(fGBmp2Scr.size()); }

 private:
  std::vector<int> fGScr2Bmp, fGBmp2Scr;
  std::size_t fScr2BmpStart = 0, fBmp2ScrStart = 0;
  int fScr2BmpSize = 0, fBmp2ScrSize = 0;
  int fBuiltScr2BmpSize = 0, fBuiltBmp2ScrSize = 0;  // sizes before a window shortens them
};

// Both axes and the key of the last build.
class TOVViewLookupTables {
 public:
  struct Key {
    double zoomX = -1, zoomY = -1;
    int frx = -1, fry = -1, contentWidth = -1, contentHeight = -1;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // True when the tables were rebuilt (the key differed).
  bool Update(const Key& key, int scaledWidth, int scaledHeight);
  const Key& LastKey() const { return fKey; }
  int Builds() const { return fBuilds; }

  TOVAxisLookupTable X, Y;

 private:
  Key fKey;
  int fBuilds = 0;
};
