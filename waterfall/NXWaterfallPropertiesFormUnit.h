// The waterfall's properties dialog: which pages it has, in which order, and which one opens.
// The toolbar's Setup opens page wpspMarkerGroups, an axis button wpspAxis with the axis index,
// the level caption wpspLevels (TNXWaterfall::ShowProperties places and shows it).
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "NXPropertyPageFormUnit.h"

class TNXWaterfall;

enum TNXWaterfallPropertiesStartPage {
  wpspMarkerGroups,
  wpspCursors,
  wpspCursorLinks,
  wpspZoneGroups,
  wpspEllipseGroups,
  wpspLabels,
  wpspAxis,
  wpspLevels
};

// Makes one page of the dialog for a waterfall and the item to select (0 unless the page is
// the one asked for); null when the waterfall has nothing for that page.
using TNXWaterfallPageFactory = std::function<TNXPropertyPageForm*(
    TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex)>;

struct TNXWaterfallPageEntry {
  TNXWaterfallPropertiesStartPage Page;
  TNXWaterfallPageFactory Create;  // empty: the page is not offered
};
using TNXWaterfallPageTable = std::vector<TNXWaterfallPageEntry>;

// The pages of the dialog in their order, one entry per start page.
TNXWaterfallPageTable& WaterfallPropertiesPages();

class TNXWaterfallPropertiesForm : public TDQCommonPropertiesForm {
 public:
  // Builds the pages of `pages` in order and opens the tab of `page` (the next page offered
  // after it when it has none; the first tab for a value outside the start pages); only that
  // page is given `itemIndex`. The page opened gets PageActivated.
  TNXWaterfallPropertiesForm(TNXWaterfall& waterfall, int page, int itemIndex,
                             const TNXWaterfallPageTable& pages);

  static std::unique_ptr<TNXWaterfallPropertiesForm> CreateEx(TNXWaterfall& waterfall, int page,
                                                              int itemIndex);

  // The start page of each tab, in tab order.
  const std::vector<TNXWaterfallPropertiesStartPage>& TabPages() const { return FTabPages; }

 private:
  std::vector<TNXWaterfallPropertiesStartPage> FTabPages;
};

// Installs the dialog as the waterfalls' properties dialog (at start-up, on the GUI thread).
void NXRegisterWaterfallPropertiesDialog();
