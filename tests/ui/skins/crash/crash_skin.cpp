// A skin module whose InitSkin crashes the program, as a broken skin would.
#include <QtGlobal>

#include <cstdlib>

extern "C" Q_DECL_EXPORT long InitSkin(void* /*window*/, unsigned /*message*/,
                                       unsigned long /*wParam*/, long /*lParam*/) {
    std::abort();
}
