// The sky while night is too faint for stars (they are all it leaves out): a software renderer
// works out both sides of a branch on a uniform, so the stars would cost as much by day.
#define SKY_NO_STARS
#include "sky"
