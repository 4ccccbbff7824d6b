// The view state's operations.
#include "document/pallaskop_doc.h"

void CPallaskopDoc::InvalidateViews(int32_t mask) {
  CheckNotInHostCall("InvalidateViews");
  ViewsToRefresh |= mask & kRefreshAll;
  StopJob();
}
