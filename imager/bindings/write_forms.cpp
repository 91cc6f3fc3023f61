/*
 * Maps each write helper's name to one INDIGO property, a value kind and the items it writes. It
 * then sends a write_values bundle as the matching number, switch or text change.
 * send_write_helper is the entry point: find_write_form locates the row and send_write_form checks
 * the value counts against it before any change is sent. The other functions build inputs for
 * these writes: the items that clear a guider selection, a local-mode file prefix, and
 * write_values for numbers or a chosen switch item.
 */
#include "write_forms.h"

#include <string.h>

#include "indigo_client.h"

// Short names, valid only inside the table below.
#define N WRITE_NUMBER
#define S WRITE_SWITCH
#define T WRITE_TEXT

const std::vector<write_form> &write_forms() {
	// Several rows write different item subsets of one property, such as AGENT_IMAGER_BATCH, and
	// only the named items are sent. Rows with no items are switch forms whose item is picked per
	// call. The table is built once, on first call.
	static const std::vector<write_form> rows = {
		{ "change_agent_config_remove", "AGENT_CONFIG_REMOVE", T, { "NAME" } },
		{ "change_agent_config_save", "AGENT_CONFIG_SAVE", T, { "NAME" } },
		{ "change_agent_config_load", "AGENT_CONFIG_LOAD", S, {} },
		{ "change_agent_config_autosave", "AGENT_CONFIG_SETUP", S, { "AUTOSAVE_DEVICE_CONFIGS" } },
		{ "change_agent_config_unload", "AGENT_CONFIG_SETUP", S, { "UNLOAD_UNUSED_DRIVERS" } },
		{ "change_ccd_frame", "CCD_FRAME", N, { "LEFT", "TOP", "WIDTH", "HEIGHT" } },
		{ "change_ccd_exposure", "CCD_EXPOSURE", N, { "EXPOSURE" } },
		{ "change_ccd_abort_exposure", "CCD_ABORT_EXPOSURE", S, { "ABORT_EXPOSURE" } },
		{ "change_ccd_mode", "CCD_MODE", S, {} },
		{ "change_focuser_reverse_motion", "FOCUSER_REVERSE_MOTION", S, {} },
		{ "change_ccd_image_format", "CCD_IMAGE_FORMAT", S, {} },
		{ "change_agent_guider_dithering_strategy", "AGENT_GUIDER_DITHERING_STRATEGY", S, {} },
		{ "change_ccd_upload_mode", "CCD_UPLOAD_MODE", S, {} },
		{ "change_ccd_local_mode_prefix", "CCD_LOCAL_MODE", T, { "PREFIX" } },
		{ "change_ccd_local_mode_object", "CCD_LOCAL_MODE", T, { "OBJECT", "PREFIX" } },
		{ "change_ccd_set_fits_header", "CCD_SET_FITS_HEADER", T, { "KEYWORD", "VALUE" } },
		{ "change_agent_imager_download_file", "AGENT_IMAGER_DOWNLOAD_FILE", T, { "FILE" } },
		{ "change_agent_imager_delete_file", "AGENT_IMAGER_DELETE_FILE", T, { "FILE" } },
		{ "change_agent_guider_settings_dithering", "AGENT_GUIDER_SETTINGS", N, { "DITHERING_MAX_AMOUNT", "DITHERING_SETTLE_TIME_LIMIT" } },
		{ "change_agent_imager_batch_frames_to_skip", "AGENT_IMAGER_BATCH", N, { "FRAMES_TO_SKIP_BEFORE_DITHER" } },
		{ "change_focuser_compensation", "FOCUSER_COMPENSATION", N, { "COMPENSATION" } },
		{ "change_ccd_gain", "CCD_GAIN", N, { "GAIN" } },
		{ "change_ccd_offset", "CCD_OFFSET", N, { "OFFSET" } },
		{ "change_ccd_lens_focal_length", "CCD_LENS", N, { "FOCAL_LENGTH" } },
		{ "change_ccd_bin", "CCD_BIN", N, { "HORIZONTAL", "VERTICAL" } },
		{ "change_ccd_frame_type", "CCD_FRAME_TYPE", S, {} },
		{ "change_agent_imager_batch", "AGENT_IMAGER_BATCH", N, { "EXPOSURE", "DELAY", "COUNT" } },
		{ "change_agent_imager_batch_exposure", "AGENT_IMAGER_BATCH", N, { "EXPOSURE" } },
		{ "change_agent_imager_selection", "AGENT_IMAGER_SELECTION", N, { "X", "Y", "RADIUS" } },
		{ "change_agent_imager_selection_count", "AGENT_IMAGER_SELECTION", N, { "COUNT" } },
		{ "change_agent_imager_selection_clear", "AGENT_IMAGER_SELECTION", N, { "X", "Y" } },
		{ "change_agent_start_process_clear_selection", "AGENT_START_PROCESS", S, { "CLEAR_SELECTION" } },
		{ "change_agent_guider_selection", "AGENT_GUIDER_SELECTION", N, { "X", "Y", "RADIUS" } },
		{ "change_agent_guider_selection_count", "AGENT_GUIDER_SELECTION", N, { "COUNT" } },
		{ "change_agent_guider_selection_subframe", "AGENT_GUIDER_SELECTION", N, { "SUBFRAME" } },
		{ "change_agent_guider_selection_edge_clipping", "AGENT_GUIDER_SELECTION", N, { "EDGE_CLIPPING" } },
		{ "change_agent_imager_selection_subframe", "AGENT_IMAGER_SELECTION", N, { "SUBFRAME" } },
		{ "change_ccd_jpeg_settings", "CCD_JPEG_SETTINGS", N, { "QUALITY", "TARGET_BACKGROUND", "CLIPPING_POINT", "REFERENCE_CHANNEL" } },
		{ "change_agent_imager_focus_estimator", "AGENT_IMAGER_FOCUS_ESTIMATOR", S, {} },
		{ "change_agent_guider_detection_mode", "AGENT_GUIDER_DETECTION_MODE", S, {} },
		{ "change_agent_guider_dec_mode", "AGENT_GUIDER_DEC_MODE", S, {} },
		{ "change_agent_guider_correction_mode_ra", "AGENT_GUIDER_CORRECTION_MODE_RA", S, {} },
		{ "change_agent_guider_correction_mode_dec", "AGENT_GUIDER_CORRECTION_MODE_DEC", S, {} },
		{ "change_agent_imager_focus", "AGENT_IMAGER_FOCUS", N, { "ITERATIVE_INITIAL", "ITERATIVE_FINAL", "U_CURVE_STEP", "U_CURVE_SAMPLES", "STACK", "REPEAT", "DELAY" } },
		{ "change_agent_imager_focus_with_backlash", "AGENT_IMAGER_FOCUS", N, { "ITERATIVE_INITIAL", "ITERATIVE_FINAL", "U_CURVE_STEP", "U_CURVE_SAMPLES", "STACK", "REPEAT", "DELAY", "BACKLASH" } },
		{ "change_agent_imager_focus_backlash_overshoot", "AGENT_IMAGER_FOCUS", N, { "BACKLASH_OVERSHOOT_FACTOR" } },
		{ "change_agent_start_process_exposure", "AGENT_START_PROCESS", S, { "EXPOSURE" } },
		{ "change_agent_start_process_focusing", "AGENT_START_PROCESS", S, { "FOCUSING" } },
		{ "change_agent_start_process_preview", "AGENT_START_PROCESS", S, { "PREVIEW" } },
		{ "change_focuser_on_position_set_goto", "FOCUSER_ON_POSITION_SET", S, { "GOTO" } },
		{ "change_focuser_position", "FOCUSER_POSITION", N, { "POSITION" } },
		{ "change_focuser_steps", "FOCUSER_STEPS", N, { "STEPS" } },
		{ "change_focuser_direction_inward", "FOCUSER_DIRECTION", S, { "MOVE_INWARD" } },
		{ "change_focuser_direction_outward", "FOCUSER_DIRECTION", S, { "MOVE_OUTWARD" } },
		{ "change_agent_pause_process_wait", "AGENT_PAUSE_PROCESS", S, { "PAUSE_WAIT" } },
		{ "change_agent_pause_process", "AGENT_PAUSE_PROCESS", S, { "PAUSE" } },
		{ "change_agent_abort_process", "AGENT_ABORT_PROCESS", S, { "ABORT" } },
		{ "change_ccd_preview", "CCD_PREVIEW", S, {} },
		{ "change_agent_wheel_filter", "AGENT_WHEEL_FILTER", S, {} },
		{ "change_ccd_cooler", "CCD_COOLER", S, {} },
		{ "change_ccd_temperature", "CCD_TEMPERATURE", N, { "TEMPERATURE" } },
		{ "change_agent_start_process_guiding", "AGENT_START_PROCESS", S, { "GUIDING" } },
		{ "change_agent_start_process_calibration", "AGENT_START_PROCESS", S, { "CALIBRATION" } },
		{ "change_agent_guider_settings_exposure", "AGENT_GUIDER_SETTINGS", N, { "EXPOSURE", "DELAY" } },
		{ "change_agent_guider_settings_calibration", "AGENT_GUIDER_SETTINGS", N, { "MAX_CALIBRATION_STEPS", "MIN_CALIBRATION_DRIFT", "STEP0", "BACKLASH", "ANGLE", "SPEED_RA", "SPEED_DEC" } },
		{ "change_agent_guider_settings_pulse", "AGENT_GUIDER_SETTINGS", N, { "MIN_ERROR", "MIN_PULSE", "MAX_PULSE" } },
		{ "change_agent_guider_settings_aggressivity", "AGENT_GUIDER_SETTINGS", N, { "AGGRESSIVITY_RA", "AGGRESSIVITY_DEC" } },
		{ "change_agent_guider_settings_hysteresis_aggressiveness", "AGENT_GUIDER_SETTINGS", N, { "HYSTERESIS_AGGRESSIVENESS_RA", "HYSTERESIS_AGGRESSIVENESS_DEC" } },
		{ "change_agent_guider_settings_linear_trend_aggressiveness", "AGENT_GUIDER_SETTINGS", N, { "LINEAR_TREND_AGGRESSIVENESS_RA", "LINEAR_TREND_AGGRESSIVENESS_DEC" } },
		{ "change_agent_guider_settings_hysteresis", "AGENT_GUIDER_SETTINGS", N, { "HYSTERESIS_HYSTERESIS_RA", "HYSTERESIS_HYSTERESIS_DEC" } },
		{ "change_agent_guider_settings_resist_switch_aggressiveness", "AGENT_GUIDER_SETTINGS", N, { "RESIST_SWITCH_AGGRESSIVENESS_DEC" } },
		{ "change_agent_guider_settings_resist_switch_threshold", "AGENT_GUIDER_SETTINGS", N, { "RESIST_SWITCH_FAST_THRESHOLD_DEC" } },
		{ "change_agent_guider_settings_ppec", "AGENT_GUIDER_SETTINGS", N, { "PPEC_REACTIVE_GAIN_RA", "PPEC_PREDICTION_GAIN_RA", "PPEC_PERIOD_RA" } },
		{ "change_agent_guider_reset_ppec", "AGENT_GUIDER_RESET_PPEC", S, { "RESET" } },
		{ "change_agent_guider_settings_mkgp", "AGENT_GUIDER_SETTINGS", N, { "MKGP_REACTIVE_GAIN_RA", "MKGP_PREDICTION_GAIN_RA", "MKGP_PERIOD_RA", "MKGP_PERIOD2_RA" } },
		{ "change_agent_guider_reset_mkgp", "AGENT_GUIDER_RESET_MKGP", S, { "RESET" } },
		{ "change_agent_guider_settings_integral", "AGENT_GUIDER_SETTINGS", N, { "I_GAIN_RA", "I_GAIN_DEC", "STACK" } },
		{ "change_agent_guider_flip_reverses_dec", "AGENT_GUIDER_FLIP_REVERSES_DEC", S, {} },
		{ "change_agent_guider_apply_dec_backlash", "AGENT_GUIDER_APPLY_DEC_BACKLASH", S, {} },
		{ "change_agent_mount_equatorial_coordinates", "AGENT_MOUNT_EQUATORIAL_COORDINATES", N, { "RA", "DEC" } },
		{ "change_agent_mount_start_process", "AGENT_START_PROCESS", S, {} },
		{ "change_geographic_coordinates", "GEOGRAPHIC_COORDINATES", N, { "LONGITUDE", "LATITUDE" } },
		{ "change_mount_agent_abort_process", "AGENT_ABORT_PROCESS", S, { "ABORT" } },
		{ "change_agent_platesolver_abort", "AGENT_PLATESOLVER_ABORT", S, { "ABORT" } },
		{ "change_agent_platesolver_hints", "AGENT_PLATESOLVER_HINTS", N, { "RA", "DEC", "RADIUS", "SCALE", "PARITY", "DOWNSAMPLE", "DEPTH", "CPULIMIT" } },
		{ "change_agent_platesolver_filter", "AGENT_PLATESOLVER_FILTER", S, {} },
		{ "change_agent_platesolver_solve_images", "AGENT_PLATESOLVER_SOLVE_IMAGES", S, { "DISABLED" } },
		{ "change_agent_platesolver_goto_settings", "AGENT_PLATESOLVER_GOTO_SETTINGS", N, { "RA", "DEC" } },
		{ "change_agent_platesolver_pa_settings", "AGENT_PLATESOLVER_PA_SETTINGS", N, { "EXPOSURE", "HA_MOVE", "COMPENSATE_REFRACTION" } },
		{ "change_rotator_on_position_set", "ROTATOR_ON_POSITION_SET", S, {} },
		{ "change_rotator_position", "ROTATOR_POSITION", N, { "POSITION" } },
		{ "change_dome_on_coordinates_set", "DOME_ON_COORDINATES_SET", S, {} },
		{ "change_dome_horizontal_coordinates", "DOME_HORIZONTAL_COORDINATES", N, { "AZ" } },
	};
	return rows;
}

#undef N
#undef S
#undef T

// Linear search returning the first row whose helper name matches; a null or unknown name gives
// nullptr.
const write_form *find_write_form(const char *helper) {
	if (!helper)
		return nullptr;
	for (const write_form &row : write_forms())
		if (strcmp(row.helper, helper) == 0)
			return &row;
	return nullptr;
}

// A chosen item, bounded like every item name.
static std::string item_name(const std::string &item) {
	// A longer name is cut to INDIGO_NAME_SIZE - 1 characters.
	return item.substr(0, INDIGO_NAME_SIZE - 1);
}

bool send_write_form(const write_form &form, const char *agent, const write_values &values) {
	// Returns false, with nothing sent, for a null agent, a count mismatch or an unknown kind.
	if (!agent)
		return false;
	size_t n = form.items.size();
	// A form without items only works as a switch. Its item comes from values.item, and it is
	// turned on unless a first switch value says otherwise.
	if (n == 0) {
		if (form.kind != WRITE_SWITCH)
			return false;
		bool on = values.switches.empty() ? true : values.switches[0];
		indigo_change_switch_property_1(nullptr, agent, form.property, item_name(values.item).c_str(), on);
		return true;
	}
	const char **items = const_cast<const char **>(form.items.data());
	switch (form.kind) {
	case WRITE_NUMBER:
		// The values must match the form's items one for one. A three-item AGENT_IMAGER_BATCH row
		// needs exactly three numbers, or nothing is sent.
		if (values.numbers.size() != n)
			return false;
		// A single item uses the _1 call; several items go out as one change.
		if (n == 1)
			indigo_change_number_property_1(nullptr, agent, form.property, items[0], values.numbers[0]);
		else
			indigo_change_number_property(nullptr, agent, form.property, (int)n, items, values.numbers.data());
		return true;
	case WRITE_SWITCH: {
		// Only the first switch value is used, and a missing one means on.
		bool on = values.switches.empty() ? true : values.switches[0];
		// A switch form with items must name exactly one.
		if (n != 1)
			return false;
		indigo_change_switch_property_1(nullptr, agent, form.property, items[0], on);
		return true;
	}
	case WRITE_TEXT: {
		if (values.texts.size() != n)
			return false;
		if (n == 1) {
			// The single-item text write uses the raw call.
			indigo_change_text_property_1_raw(nullptr, agent, form.property, items[0], values.texts[0].c_str());
			return true;
		}
		// The pointers point into values.texts, which outlives this call.
		std::vector<const char *> texts;
		for (const std::string &text : values.texts)
			texts.push_back(text.c_str());
		indigo_change_text_property(nullptr, agent, form.property, (int)n, items, texts.data());
		return true;
	}
	}
	// Reached only for a kind outside the three handled.
	return false;
}

bool send_write_helper(const char *helper, const char *agent, const write_values &values) {
	const write_form *form = find_write_form(helper);
	return form && send_write_form(*form, agent, values);
}

std::vector<std::string> guider_selection_clear_items(int count, bool *cut) {
	// At most 25 stars are cleared; cut tells the caller that the count was larger.
	if (cut)
		*cut = count > 25;
	if (count > 25)
		count = 25;
	std::vector<std::string> items;
	// A count of 0 or less gives no items.
	if (count <= 0)
		return items;
	items.push_back("X");
	items.push_back("Y");
	// Count 3 gives X, Y, X_2, Y_2, X_3, Y_3; count 25 gives 50 items.
	for (int j = 2; j <= count; j++) {
		items.push_back("X_" + std::to_string(j));
		items.push_back("Y_" + std::to_string(j));
	}
	return items;
}

std::string local_mode_prefix(const std::string &file_template, const std::string &object) {
	std::string prefix;
	// Each "%o" becomes the object, even when the object is "unknown": template "M%o" with object
	// "31" gives "M31". A lone "%" at the end stays as it is, since the two-character compare
	// fails.
	if (file_template.find("%o") != std::string::npos) {
		for (size_t i = 0; i < file_template.size(); i++) {
			if (file_template.compare(i, 2, "%o") == 0) {
				prefix += object;
				i++;
			} else {
				prefix += file_template[i];
			}
		}
	} else if (object != "unknown") {
		// Without "%o", the object is appended, as in "light_M42", unless it is "unknown".
		prefix = file_template + "_" + object;
	} else {
		prefix = file_template;
	}
	// The index and marker suffix is added last, and the whole result is cut to 511 characters, so
	// a long template can lose part of the suffix.
	return (prefix + "_idx%3I_%M").substr(0, 511);
}

write_values numbers(std::vector<double> values) {
	// Only numbers is filled, for number forms.
	write_values v;
	v.numbers = std::move(values);
	return v;
}

write_values chosen(const std::string &item, bool on) {
	// For item-less switch forms: the item to pick and its single switch state.
	write_values v;
	v.item = item;
	v.switches = { on };
	return v;
}
