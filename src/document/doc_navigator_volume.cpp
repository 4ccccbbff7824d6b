// The navigator's volume as the open routine hands it over. The navigator keeps its own geometry
// (navigator_geometry.h); the document has nothing to store.
#include "document/pallaskop_doc.h"

int32_t CPallaskopDoc::SetNavigatorVolume(int32_t, int32_t, int32_t, float, float, float) { return 1; }
