// Preview display: cached previews into the imager and guider viewers, the
// live stack and its statistics, the stretch, balance and debayer choices of
// the viewers, and the preview modes sent to the agents.
#include "imager_window.h"

#include <string.h>

#include <QMetaObject>
#include <QTabWidget>

#include <memory>

#include "image_stats.h"
#include "imager_config.h"
#include "imageviewer.h"
#include "live_stacker.h"
#include "preview_cache.h"

namespace {

// JPEG preview settings per stretch preset: TARGET_BACKGROUND, CLIPPING_POINT.
const float jpeg_presets[5][2] = { { 0, 0 }, { 0.05f, -2.8f }, { 0.15f, -2.8f }, { 0.25f, -2.8f }, { 0.4f, -2.5f } };

// Stretch levels outside 0..4 fall back to row 0, the all-zero preset; e.g. stretch 7 or -1 reads
// { 0, 0 }.
int preset_row(int stretch) {
	return stretch >= 0 && stretch <= 4 ? stretch : 0;
}

stretch_config_t imager_config() {
	return make_stretch_config((uint8_t)conf.imager_stretch, (uint8_t)conf.imager_cb, conf.imager_bayer_pattern);
}

// Unlike the imager, the guider passes PIX_FMT_AUTO in place of a configured debayer pattern.
stretch_config_t guider_config() {
	return make_stretch_config((uint8_t)conf.guider_stretch, (uint8_t)conf.guider_cb, PIX_FMT_AUTO);
}

// Every field is zeroed byte by byte, stacked_frames included; the viewers take this to clear
// their statistics.
ImageStats zero_stats() {
	ImageStats stats;
	memset(&stats, 0, sizeof(stats));
	return stats;
}

// The four values go in the order quality, background, clipping point and channel. Example:
// quality 89, stretch 2 and balance 1 give { 89, 0.15, -2.8, 2 }; a balance of 0 sends channel 0.
void send_jpeg_settings(const char *agent, int quality, int stretch, int balance) {
	const float *row = jpeg_presets[preset_row(stretch)];
	const int channel = balance ? 2 : 0;
	indigo_error("Changing JPEG settings \"%s\": Q=%d, BG=%.1f, CP=%.1f, RC=%d", agent, quality, row[0], row[1], channel);
	ImagerWindow::change_ccd_jpeg_settings(agent, write_values{ { (double)quality, (double)row[0], (double)row[1], (double)channel }, {}, {}, {} });
}

// What the preview mode sends, taken from the settings.
struct preview_settings {
	int mode, imager_stretch, imager_cb, guider_stretch, guider_cb;
};

preview_settings current_preview_settings() {
	return { conf.preview_mode, conf.imager_stretch, conf.imager_cb, conf.guider_stretch, conf.guider_cb };
}

// Sends CCD_PREVIEW and CCD_JPEG_SETTINGS of the mode (any thread).
void send_preview_mode_to(const char *agent, const preview_settings &s) {
	// Indexed by mode: 1-3 and 4-6 share 93, 89 and 50. A mode outside 0..6 gets quality 0.
	static const int qualities[7] = { 0, 93, 89, 50, 93, 89, 50 };
	int quality = s.mode >= 0 && s.mode <= 6 ? qualities[s.mode] : 0;
	// Twelve characters is the length of "Imager Agent", so any agent name that starts with it
	// matches.
	if (strncmp(agent, "Imager Agent", 12) == 0) {
		// The imager's preview is on only in modes 4-6 and the guider's in 1-6. Example: mode 2
		// disables the imager and enables the guider at quality 89.
		ImagerWindow::change_ccd_preview(agent, write_values{ {}, {}, {}, s.mode >= 4 ? "ENABLED" : "DISABLED" });
		// Modes above 6 enable the preview but send no JPEG settings.
		if (s.mode >= 4 && s.mode <= 6)
			send_jpeg_settings(agent, quality, s.imager_stretch, s.imager_cb);
	} else if (strncmp(agent, "Guider Agent", 12) == 0) {
		ImagerWindow::change_ccd_preview(agent, write_values{ {}, {}, {}, s.mode >= 1 ? "ENABLED" : "DISABLED" });
		if (s.mode >= 1 && s.mode <= 6)
			send_jpeg_settings(agent, quality, s.guider_stretch, s.guider_cb);
	}
}

// A copy of the cached preview (sharing its samples) that outlives a
// replacement of the entry; null when none.
std::unique_ptr<preview_image> held_preview(const QString &key) {
	preview_image *cached = preview_cache::get(key);
	return std::unique_ptr<preview_image>(cached ? new preview_image(*cached) : nullptr);
}

} // namespace

// Statistics are computed only when they are shown and raw samples exist; otherwise they stay zero
// apart from the stacked count, so the frame count still reaches the viewer.
void ImagerWindow::set_imager_statistics(const preview_image *preview, int stacked) {
	ImageStats stats = zero_stats();
	if (conf.show_statistics && preview && preview->m_raw_data)
		stats = compute_image_stats(preview->m_raw_data, preview->m_width, preview->m_height, preview->m_pix_format);
	stats.stacked_frames = stacked;
	m_imager_viewer->setImageStats(stats);
}

void ImagerWindow::add_to_live_stack(preview_image *preview) {
	// Only frames of type "Light", in any case, are aligned before they are stacked.
	bool align = m_capture.frame_type.compare("Light", Qt::CaseInsensitive) == 0;
	m_live_stacker->addImage(preview, align);
}

// The preview is held by a copy (sharing its samples): showing it may serve
// events that replace the cache entry.
bool ImagerWindow::show_imager_preview(const QString &key, bool save_blob) {
	preview_image *cached = preview_cache::get(key);
	if (!cached || !m_imager_viewer)
		return false;
	preview_image held(*cached);
	preview_image *preview = &held;
	// A paused batch does not count as running.
	bool stacking = conf.live_stack && (m_imager_batch_running || save_blob);
	if (!stacking) {
		emit m_imager_viewer->setImage(*preview);
	} else if (!preview->m_raw_data) {
		m_live_stacker->reset();
		m_imager_viewer->updateStackButton(false);
		emit m_imager_viewer->setImage(*preview);
		m_imager_viewer->setImageStats(zero_stats());
	} else {
		// The frame always joins the stack, but the viewer shows the whole stack only while it is
		// set to show the stack.
		m_imager_viewer->updateStackButton(true);
		add_to_live_stack(preview);
		if (m_imager_viewer->isShowingStack())
			on_stack_updated();
		else
			emit m_imager_viewer->setImage(*preview);
	}
	m_imager_viewer->centerReference();
	// Single-frame statistics are skipped when the stack is shown, since on_stack_updated set
	// them, and in the stacking case without raw samples, whose statistics were just zeroed.
	if (!m_imager_viewer->isShowingStack() && !(stacking && !preview->m_raw_data))
		set_imager_statistics(preview, 0);
	// Restretching, statistics toggles and the stack switch find the shown frame again through
	// this key.
	m_imager_preview_key = key;
	if (m_sequence_tab.viewer)   // sequence tab: its viewer shows the frames too
		emit m_sequence_tab.viewer->setImage(held);
	indigo_debug("IMAGER PREVIEW: %s\n", key.toUtf8().constData());
	return true;
}

void ImagerWindow::set_imager_caption(const QString &text, const QString &tooltip) {
	// The caption goes to both viewers; a null viewer is skipped.
	for (ImageViewer *viewer : { m_imager_viewer, m_sequence_tab.viewer }) {
		if (viewer) {
			viewer->setText(text);
			viewer->setToolTip(tooltip);
		}
	}
}

bool ImagerWindow::show_guider_preview(const QString &key) {
	preview_image *cached = preview_cache::get(key);
	if (!cached || !m_guider_viewer)
		return false;
	preview_image held(*cached);
	emit m_guider_viewer->setImage(held);
	m_guider_preview_key = key;
	indigo_debug("GUIDER PREVIEW: %s\n", key.toUtf8().constData());
	return true;
}

void ImagerWindow::on_stack_updated() {
	if (!m_imager_viewer)
		return;
	// The stack is owned here and freed on return; it is stretched with the imager's settings
	// before it is shown, and its statistics carry the stacker's frame count.
	std::unique_ptr<preview_image> stack(m_live_stacker->currentStack());
	if (!stack)
		return;
	stretch_preview(stack.get(), imager_config());
	emit m_imager_viewer->setImage(*stack);
	set_imager_statistics(stack.get(), m_live_stacker->frameCount);
}

void ImagerWindow::on_imager_show_stack_changed(bool showing_stack) {
	if (showing_stack) {
		on_stack_updated();
		return;
	}
	// Back to the single frame: the cached entry of the last key is shown again; nothing changes
	// if that entry is gone.
	std::unique_ptr<preview_image> preview = held_preview(m_imager_preview_key);
	if (!preview || !m_imager_viewer)
		return;
	emit m_imager_viewer->setImage(*preview);
	set_imager_statistics(preview.get(), 0);
}

void ImagerWindow::on_statistics_show(bool status) {
	conf.show_statistics = status;
	// While the stack is shown, turning statistics on recomputes them from the stack, and turning
	// them off zeroes them.
	if (m_imager_viewer && m_imager_viewer->isShowingStack()) {
		if (status)
			on_stack_updated();
		else
			m_imager_viewer->setImageStats(zero_stats());
	} else if (std::unique_ptr<preview_image> preview = held_preview(m_imager_preview_key)) {
		set_imager_statistics(preview.get(), 0);
	}
	write_conf();
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_live_stack_reset() {
	m_live_stacker->reset();
	if (m_imager_viewer)
		m_imager_viewer->setImageStats(zero_stats());
	// After the reset, a shown frame with raw samples is added again, so the new stack starts with
	// that frame.
	std::unique_ptr<preview_image> preview = held_preview(m_imager_preview_key);
	if (preview && m_imager_viewer) {
		if (preview->m_raw_data) {
			add_to_live_stack(preview.get());
			if (m_imager_viewer->isShowingStack()) {
				on_stack_updated();
			} else {
				emit m_imager_viewer->setImage(*preview);
				set_imager_statistics(preview.get(), 0);
			}
		} else {
			emit m_imager_viewer->setImage(*preview);
		}
	}
	window_log("Live stack reset", INDIGO_OK_STATE);
}

void ImagerWindow::reset_live_stack() {
	if (!conf.live_stack || !m_imager_viewer)
		return;
	// The reset runs in the window's thread by way of invokeMethod; nothing happens when live
	// stacking is off or there is no viewer.
	QMetaObject::invokeMethod(this, [this]() {
		m_live_stacker->reset();
		indigo_debug("Live stack reset\n");
	});
}

// ---- stretch, balance and debayer ------------------------------------------------------

void ImagerWindow::on_imager_stretch_changed(int level) {
	conf.imager_stretch = level;
	restretch_imager(__FUNCTION__);
}

void ImagerWindow::on_imager_cb_changed(int balance) {
	conf.imager_cb = balance;
	restretch_imager(__FUNCTION__);
}

void ImagerWindow::restretch_imager(const char *slot) {
	// The steps run in order: the agent first gets its new JPEG settings, then the cached entry is
	// restretched, and then the stack or the frame is redrawn. slot is used only for the debug
	// line.
	char agent[INDIGO_NAME_SIZE] = "";
	if (get_selected_imager_agent(agent) && agent[0])
		send_preview_mode_to(agent, current_preview_settings());
	preview_cache::restretch(m_imager_preview_key, imager_config());
	if (m_imager_viewer && m_imager_viewer->isShowingStack())
		on_stack_updated();
	else
		show_imager_preview(m_imager_preview_key, false);
	write_conf();
	indigo_debug("%s\n", slot);
}

// The kept item rebuilds its own cache entry only; the picture shown changes
// when that entry is the one shown.
void ImagerWindow::on_imager_debayer_changed(uint32_t bayer_pattern) {
	conf.imager_bayer_pattern = bayer_pattern;
	// Only the kept item is rebuilt, and only when both the item and its key are set.
	if (m_kept_imager_item && !m_kept_imager_key.isEmpty())
		preview_cache::rebuild(m_kept_imager_key, m_kept_imager_item, imager_config());
	if (m_imager_viewer && m_imager_viewer->isShowingStack())
		on_stack_updated();
	else if (m_imager_preview_key == m_kept_imager_key)
		show_imager_preview(m_imager_preview_key, false);
	write_conf();
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_guider_stretch_changed(int level) {
	conf.guider_stretch = level;
	restretch_guider(__FUNCTION__);
}

void ImagerWindow::on_guider_cb_changed(int balance) {
	conf.guider_cb = balance;
	restretch_guider(__FUNCTION__);
}

void ImagerWindow::restretch_guider(const char *slot) {
	// Same order as the imager, but without a stack.
	char agent[INDIGO_NAME_SIZE] = "";
	if (get_selected_guider_agent(agent) && agent[0])
		send_preview_mode_to(agent, current_preview_settings());
	preview_cache::restretch(m_guider_preview_key, guider_config());
	show_guider_preview(m_guider_preview_key);
	write_conf();
	indigo_debug("%s\n", slot);
}

// ---- preview modes ----------------------------------------------------------------------

void ImagerWindow::apply_preview_mode(const char *agent) {
	// A null agent is ignored.
	if (agent)
		send_preview_mode_to(agent, current_preview_settings());
}

void ImagerWindow::send_preview_mode(int mode, const char *slot) {
	// The mode is stored and saved before any agent is asked for, so both agents read it from the
	// same snapshot.
	conf.preview_mode = mode;
	write_conf();
	char imager[INDIGO_NAME_SIZE] = "", guider[INDIGO_NAME_SIZE] = "";
	bool has_imager = get_selected_imager_agent(imager) && imager[0];
	bool has_guider = get_selected_guider_agent(guider) && guider[0];
	// The helpers only queue: sent from here they keep the order of the changes.
	preview_settings settings = current_preview_settings();
	if (has_imager)
		send_preview_mode_to(imager, settings);
	if (has_guider)
		send_preview_mode_to(guider, settings);
	indigo_debug("%s\n", slot);
}

// Mode numbers: 0 is off, 1-3 enable the guider only and 4-6 both agents, each group in the order
// fine, normal, coarse.
void ImagerWindow::on_preview_mode_off() {
	send_preview_mode(0, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_fine_guider() {
	send_preview_mode(1, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_normal_guider() {
	send_preview_mode(2, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_coarse_guider() {
	send_preview_mode(3, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_fine_all() {
	send_preview_mode(4, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_normal_all() {
	send_preview_mode(5, __FUNCTION__);
}

void ImagerWindow::on_preview_mode_coarse_all() {
	send_preview_mode(6, __FUNCTION__);
}

void ImagerWindow::on_imager_show_reference(bool status) {
	conf.imager_show_reference = status;
	// The tab change handler is run again for the current tab, or for tab 0 when there is no tab
	// bar.
	on_tab_changed(m_tools_tabbar ? m_tools_tabbar->currentIndex() : 0);
	write_conf();
	indigo_debug("%s\n", __FUNCTION__);
}
