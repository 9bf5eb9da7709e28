/*
 * Builds the waterfall's properties dialog from a table of page factories, one per start page. The
 * constructor runs each factory in table order and adds a tab for each page it makes. It records
 * each tab's start page in FTabPages, then opens the tab for the requested page.
 * NXRegisterWaterfallPropertiesDialog installs CreateEx as the factory that opens waterfall
 * properties dialogs.
 */
#include "NXWaterfallPropertiesFormUnit.h"

#include <QSignalBlocker>
#include <QTabWidget>

#include "NXDisplayCursorsFormUnit.h"
#include "NXDisplayLabelsFormUnit.h"
#include "NXScopeCursorLinksFormUnit.h"
#include "NXWaterfall.h"
#include "NXWaterfallAxesFormUnit.h"
#include "NXWaterfallLevelsFormUnit.h"
#include "NXWaterfallMarkerGroupsFormUnit.h"
#include "NXWaterfallZonesFormUnit.h"

TNXWaterfallPageTable& WaterfallPropertiesPages() {
  // The table is built on the first call and returned by non-const reference, so a change to it
  // affects every dialog built from it later.
  static TNXWaterfallPageTable pages = {
      {wpspMarkerGroups,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall,
          int itemIndex) -> TNXPropertyPageForm* {
         // Groups come only from the form: without any there is nothing to edit.
         if (waterfall.GetMarkerGroups()->Count() == 0) return nullptr;
         return new TNXWaterfallMarkerGroupsForm(owner, waterfall, itemIndex);
       }},
      {wpspCursors,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXDisplayCursorsForm(owner, *waterfall.GetWaterfallCursors(), itemIndex);
       }},
      {wpspCursorLinks,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXScopeCursorLinksForm(owner, *waterfall.GetWaterfallCursors(),
                                            *waterfall.GetCursorLinks(), itemIndex, false);
       }},
      {wpspZoneGroups,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXWaterfallZonesForm(owner, waterfall, itemIndex);
       }},
      {wpspEllipseGroups,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXWaterfallEllipsesForm(owner, waterfall, itemIndex);
       }},
      {wpspLabels,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXDisplayLabelsForm(owner, *waterfall.GetLabels(), itemIndex);
       }},
      {wpspAxis,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXWaterfallAxesForm(owner, waterfall, itemIndex);
       }},
      {wpspLevels,
       [](TDQCommonPropertiesForm& owner, TNXWaterfall& waterfall, int itemIndex) {
         return new TNXWaterfallLevelsForm(owner, *waterfall.GetLevels(), itemIndex);
       }},
  };
  return pages;
}

TNXWaterfallPropertiesForm::TNXWaterfallPropertiesForm(TNXWaterfall& waterfall, int page,
                                                       int itemIndex,
                                                       const TNXWaterfallPageTable& pages) {
  resize(80, 80);
  // Tabs added and chosen here are not a user's choice: the opened page is activated once.
  const QSignalBlocker quiet(PageControl);
  for (const TNXWaterfallPageEntry& entry : pages) {
    // An entry with an empty Create is skipped and gets no tab.
    if (!entry.Create) continue;
    TNXPropertyPageForm* created =
        entry.Create(*this, waterfall, entry.Page == page ? itemIndex : 0);
    // A factory may return null, as the marker groups page does when the waterfall has no groups;
    // no tab is added then, so FTabPages stays index-aligned with the tabs.
    if (!created) continue;
    AddPage(created);
    FTabPages.push_back(entry.Page);
  }
  int tab = 0;
  // The search assumes FTabPages is ascending, which holds while the table follows enum order.
  // With marker groups skipped, FTabPages is {1..7}, so page 0 opens tab 0 (cursors) and page 3
  // opens tab 2.
  if (page >= wpspMarkerGroups && page <= wpspLevels) {
    while (tab < int(FTabPages.size()) && FTabPages[std::size_t(tab)] < page) ++tab;
    if (tab == int(FTabPages.size())) tab = 0;
  }
  PageControl->setCurrentIndex(tab);
  // The signal blocker is still alive, so setCurrentIndex emitted nothing; the opened page is
  // activated by hand.
  if (TNXPropertyPageForm* opened = ActivePage()) opened->PageActivated();
}

std::unique_ptr<TNXWaterfallPropertiesForm> TNXWaterfallPropertiesForm::CreateEx(
    TNXWaterfall& waterfall, int page, int itemIndex) {
  return std::make_unique<TNXWaterfallPropertiesForm>(waterfall, page, itemIndex,
                                                      WaterfallPropertiesPages());
}

void NXRegisterWaterfallPropertiesDialog() {
  // The form is returned as a unique_ptr<QDialog>, so the caller owns it.
  SetWaterfallPropertiesFactory(
      [](TNXWaterfall& waterfall, int page, int itemIndex) -> std::unique_ptr<QDialog> {
        return TNXWaterfallPropertiesForm::CreateEx(waterfall, page, itemIndex);
      });
}
