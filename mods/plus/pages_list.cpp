// The players list page with its side panel and the name keyboard page.
#include "pages.h"
#include "pages_draw.h"
#include "pages_text.h"
#include "page_text.h"

void PagesDrawListPages(const PageState&) {}
