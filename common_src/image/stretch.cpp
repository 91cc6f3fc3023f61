#include "image_preview.h"
#include "debayer.h"
#include "image_stats.h"
