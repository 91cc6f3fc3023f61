// Stand-ins of the servers, dialogs, log files, tokens and settings slots.
#include "imager_window.h"

#include <stdlib.h>

#include <QDoubleSpinBox>
#include <QSpinBox>

#include "imager_config.h"
#include "pending.h"

// Run by the constructor with the stored values: the record is written at
// every start.
PENDING_ACTION(on_service_config_act)
PENDING_ACTION(on_image_save_act)
PENDING_ACTION(on_output_settings_act)
PENDING_TOGGLE(on_save_noname_images_changed)
PENDING_TOGGLE(on_restore_window_size_changed)
PENDING_TOGGLE(on_compact_window_layout_changed)
PENDING_TOGGLE(on_require_confirmtion)
PENDING_TOGGLE(on_use_suffix_changed)
PENDING_TOGGLE(on_use_system_locale_changed)
PENDING_ACTION(on_sound_notifications_nosound)
PENDING_ACTION(on_sound_notifications_warning)
PENDING_ACTION(on_sound_notifications_all)
PENDING_TOGGLE(on_antialias_view)
PENDING_TOGGLE(on_antialias_guide_view)
PENDING_ACTION(on_guide_show_rd_drift)
PENDING_ACTION(on_guide_show_rd_s_drift)
PENDING_ACTION(on_guide_show_rd_pulse)
PENDING_ACTION(on_guide_show_xy_drift)
PENDING_ACTION(on_guide_rmse_session)
PENDING_ACTION(on_guide_rmse_short_term)
PENDING_TOGGLE(on_live_stack_changed)
PENDING_ACTION(on_user_guide_act)
