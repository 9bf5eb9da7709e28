// The toolbar glyph strip, drawn as text art: one character per pixel, made into an image on
// first use. Each glyph is 16 x 16: a grey frame with red corner pixels around a 14 x 14 face.
#include <QImage>

#include <array>
#include <stdexcept>

#include "NXDisplayToolBar.h"

namespace {

using TGlyphArt = std::array<const char*, 14>;

// '.' face (black), 'W' symbol (white), 's' shading (silver), 'b' secondary mark (blue).
const TGlyphArt kGlyphs[] = {
    // 0 arrow down
    {"..............", "..............", ".....sWWs.....", ".....sWWs.....", ".....sWWs.....",
     ".....sWWs.....", "..sWWWWWWWWs..", "...sWWWWWWs...", "....sWWWWs....", ".....sWWs.....",
     "......ss......", "..............", "..............", ".............."},
    // 1 arrow up
    {"..............", "..............", "..............", "......ss......", ".....sWWs.....",
     "....sWWWWs....", "...sWWWWWWs...", "..sWWWWWWWWs..", ".....sWWs.....", ".....sWWs.....",
     ".....sWWs.....", ".....sWWs.....", "..............", ".............."},
    // 2 play triangle
    {"..............", "..............", "....Ws........", "....WWs.......", "....WWWs......",
     "....WWWWs.....", "....WWWWWs....", "....WWWWWs....", "....WWWWs.....", "....WWWs......",
     "....WWs.......", "....Ws........", "..............", ".............."},
    // 3 two bars
    {"..............", "..............", "...sWWs.sWWs..", "...sWWs.sWWs..", "...sWWs.sWWs..",
     "...sWWs.sWWs..", "...sWWs.sWWs..", "...sWWs.sWWs..", "...sWWs.sWWs..", "...sWWs.sWWs..",
     "...sWWs.sWWs..", "...sWWs.sWWs..", "..............", ".............."},
    // 4 magnifier with plus
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws..W...sW...", ".W...W....W...",
     ".W.WWWWW..W...", ".W...W....W...", ".Ws..W...sW...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 5 magnifier with minus
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws......sW...", ".W........W...",
     ".W.WWWWW..W...", ".W........W...", ".Ws......sW...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 6 magnifier with cross
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws.W..W.sW...", ".W...WW...W...",
     ".W...WW...W...", ".W..W..W..W...", ".Ws......sW...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 7 printer
    {"..............", "....WWWWWW....", "....W....W....", "....W....W....", "..WWWWWWWWWW..",
     ".WssssssssssW.", ".Ws........sW.", ".Ws.....WW.sW.", ".WssssssssssW.", ".WWWW....WWWW.",
     "....W....W....", "....WWWWWW....", "..............", ".............."},
    // 8 floppy disk
    {"..............", ".WWWWWWWWWWW..", ".Ws.WWWWW.sWW.", ".Ws.WWW.W.sWWW", ".Ws.WWWWW.sWWW",
     ".Ws.......sWWW", ".WWWWWWWWWWWWW", ".WWssssssssWWW", ".WWs......sWWW", ".WWs......sWWW",
     ".WWs......sWWW", ".WWWWWWWWWWWWW", "..............", ".............."},
    // 9 two sheets
    {"..............", ".WWWWWWs......", ".Ws...sW......", ".Ws.WWWWWWs...", ".Ws.Ws...sWW..",
     ".Ws.Ws.....W..", ".Ws.Ws.....W..", ".Ws.Ws.....W..", ".WWWWs.....W..", "....Ws.....W..",
     "....Ws.....W..", "....WWWWWWWW..", "..............", ".............."},
    // 10 wrench
    {"..............", ".........sWWs.", "........sWs...", "........WWs..W", "........WWWsWW",
     ".......sWWWWWs", "......sWWWWWs.", ".....sWWWs....", "....sWWWs.....", "...sWWWs......",
     "..sWWWs.......", ".sWWWs........", ".sWWs.........", "..ss.........."},
    // 11 magnifier with arrow turning left
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws.W....sW...", ".W.WWWWs..W...",
     ".W.WW..Ws.W...", ".W..W...W.W...", ".Ws.....W.W...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 12 magnifier with arrow turning right
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws....W.sW...", ".W..sWWWW.W...",
     ".W.sW..WW.W...", ".W.W...W..W...", ".Ws.W.....W...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 13 four-way arrows
    {"..............", "......WW......", ".....WWWW.....", "....sWWWWs....", "......WW......",
     "..W...WW...W..", ".WW...WW...WW.", "WWWWWWWWWWWWWW", ".WW...WW...WW.", "..W...WW...W..",
     "......WW......", "....sWWWWs....", ".....WWWW.....", "......WW......"},
    // 14 magnifier
    {"..............", "...sWWWWs.....", "..WWs..sWW....", ".Ws......sW...", ".W........W...",
     ".W........W...", ".W........W...", ".Ws......sW...", "..WWs..sWWW...", "...sWWWWsWWs..",
     "..........sWWs", "...........sWW", "............sW", ".............."},
    // 15 hand
    {"..............", "......WW......", "....WWWsWW....", "...WsWsWsW.W..", "...WsWsWsWWsW.",
     "...WsWsWsWsW..", ".W.WsWsWsWsW..", ".WWWssssssWW..", ".WsWssssssW...", "..WWsssssWW...",
     "...WWssssW....", "....WWsssW....", ".....WWWWW....", ".............."},
    // 16 horizontal double arrow, blue vertical bar
    {"..............", "..............", "......bb......", "..W...bb...W..", ".WW...bb...WW.",
     "WWWWWWbbWWWWWW", "sWWWWWbbWWWWWs", ".WW...bb...WW.", "..W...bb...W..", "......bb......",
     "..............", "..............", "..............", ".............."},
    // 17 vertical double arrow, blue horizontal bar
    {"..............", "......sW......", ".....WWWW.....", "....WWWWWW....", "......WW......",
     "......WW......", "..bbbbbbbbbb..", "..bbbbbbbbbb..", "......WW......", "......WW......",
     "....WWWWWW....", ".....WWWW.....", "......sW......", ".............."},
    // 18 question mark
    {"..............", "....sWWWWs....", "...WWs..sWW...", "...WW....WW...", ".........WW...",
     "........sWs...", ".......sWs....", "......sWs.....", "......WW......", "......WW......",
     "..............", "......WW......", "......WW......", ".............."},
};

// Colours are QRgb values in Qt's 0xAARRGGBB form, all fully opaque. kGrey and kRed paint each
// glyph's frame, and the other four are the palette that ArtPixel maps the art characters to.
constexpr QRgb kRed = 0xFFFF0000u, kGrey = 0xFF808080u, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu,
               kSilver = 0xFFC0C0C0u, kBlue = 0xFF0000FFu;

// Maps one art character to its colour. Only the four palette characters are accepted. Any other
// character, a space included, throws std::logic_error, so a slip in the art fails the first time
// the strip is built instead of drawing a wrong pixel.
QRgb ArtPixel(char c) {
  switch (c) {
    case '.':
      return kBlack;
    case 'W':
      return kWhite;
    case 's':
      return kSilver;
    case 'b':
      return kBlue;
  }
  // Reached only when no case matched; the offending character is appended to the message so the
  // bad row can be found.
  throw std::logic_error(std::string("unknown glyph art character ") + c);
}

// Builds one 16-pixel-high ARGB32 image in which glyph g takes columns 16g to 16g+15. For example,
// glyph 2 spans x 32..47: its red corners are (32,0), (47,0), (32,15) and (47,15), and its art row
// 0, column 0 lands at (33,1).
QImage MakeStrip() {
  constexpr int size = 16;
  // Ties the length of the art table to the count the header declares, so adding a glyph in only
  // one of the two places fails to compile.
  static_assert(std::size(kGlyphs) == kNXToolBarGlyphCount);
  QImage strip(size * kNXToolBarGlyphCount, size, QImage::Format_ARGB32);
  // Filling the whole strip grey first leaves the one-pixel frame. The corners and the 14 x 14
  // face are then painted over it.
  strip.fill(kGrey);
  for (int g = 0; g < kNXToolBarGlyphCount; ++g) {
    const int left = g * size;
    // The two x values crossed with the two y values give the four corner pixels of glyph g.
    for (const int x : {left, left + size - 1})
      for (const int y : {0, size - 1}) strip.setPixel(x, y, kRed);
    // TGlyphArt fixes the number of rows at 14, but not the length of each string, so every row's
    // length is checked before it is read.
    for (int row = 0; row < 14; ++row) {
      const std::string_view line = kGlyphs[g][std::size_t(row)];
      // A short row would be read past its end and a long one would be cut silently, so both throw
      // instead.
      if (line.size() != 14) throw std::logic_error("glyph art row is not 14 characters");
      for (int column = 0; column < 14; ++column)
        strip.setPixel(left + 1 + column, 1 + row, ArtPixel(line[std::size_t(column)]));
    }
  }
  // If any row throws, no strip is returned and nothing is kept.
  return strip;
}

}  // namespace

// Builds the strip once, on the first call, and hands out the same image from then on. C++ makes
// this first initialisation thread-safe. If MakeStrip throws, the static stays unbuilt and the
// next call tries again.
const QImage& NXScopeButtonsStrip() {
  static const QImage strip = MakeStrip();
  return strip;
}
