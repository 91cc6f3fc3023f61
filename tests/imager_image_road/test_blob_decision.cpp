// The BLOB download decision as a table: preview mode x agent x property x
// state x permission.
#include <gtest/gtest.h>

#include "blob_download.h"

namespace {

const int all_modes = 0x7F;
const int mode_0 = 0x01, modes_1_6 = 0x7E, modes_0_3 = 0x0F, modes_4_6 = 0x70;
const int OK = INDIGO_OK_STATE, BUSY = INDIGO_BUSY_STATE, IDLE = INDIGO_IDLE_STATE, ALERT = INDIGO_ALERT_STATE;
const int RW = INDIGO_RW_PERM, RO = INDIGO_RO_PERM, WO = INDIGO_WO_PERM;

struct row {
	const char *device, *property;
	int state, perm, modes;
	blob_action action;
	blob_stream_kind stream;
	blob_save_rule save;
};

const row rows[] = {
	// The imager: full frames up to mode 3, remote previews from mode 4, batch files always.
	{ "Imager Agent", "CCD_IMAGE", OK, RW, modes_0_3, BLOB_DOWNLOAD, BLOB_STREAM_IMAGER, BLOB_SAVE_CONSUME },
	{ "Imager Agent", "CCD_IMAGE", OK, RO, modes_4_6, BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Imager Agent @ host", "CCD_IMAGE", OK, RO, modes_0_3, BLOB_DOWNLOAD, BLOB_STREAM_IMAGER, BLOB_SAVE_CONSUME },
	{ "Imager Agent", "CCD_PREVIEW_IMAGE", OK, RO, modes_0_3, BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Imager Agent", "CCD_PREVIEW_IMAGE", OK, RO, modes_4_6, BLOB_DOWNLOAD, BLOB_STREAM_IMAGER, BLOB_SAVE_RUNNING },
	{ "Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE", OK, RO, all_modes, BLOB_DOWNLOAD, BLOB_STREAM_BATCH, BLOB_SAVE_ALWAYS },
	{ "Imager Agent", "AGENT_PLATESOLVER_IMAGE", OK, RW, all_modes, BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	// The guider: its image in mode 0, its preview in modes 1-6, anything else always.
	{ "Guider Agent", "CCD_IMAGE", OK, RO, mode_0, BLOB_DOWNLOAD, BLOB_STREAM_GUIDER, BLOB_SAVE_NEVER },
	{ "Guider Agent", "CCD_IMAGE", OK, RO, modes_1_6, BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Guider Agent", "CCD_PREVIEW_IMAGE", OK, RO, mode_0, BLOB_NOTHING, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Guider Agent", "CCD_PREVIEW_IMAGE", OK, RO, modes_1_6, BLOB_DOWNLOAD, BLOB_STREAM_GUIDER, BLOB_SAVE_NEVER },
	{ "Guider Agent", "OTHER_IMAGE", OK, RO, all_modes, BLOB_DOWNLOAD, BLOB_STREAM_GUIDER, BLOB_SAVE_NEVER },
	// Other agents are only logged; the prefix test is case-sensitive.
	{ "Mount Agent", "CCD_IMAGE", OK, RO, all_modes, BLOB_SKIP_DEVICE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "imager agent", "CCD_IMAGE", OK, RO, all_modes, BLOB_SKIP_DEVICE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	// Busy marks the preview obsolete; idle, alert and write-only have no preview.
	{ "Imager Agent", "CCD_IMAGE", BUSY, RO, all_modes, BLOB_OBSOLETE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Guider Agent", "CCD_PREVIEW_IMAGE", BUSY, RO, all_modes, BLOB_OBSOLETE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Mount Agent", "CCD_IMAGE", BUSY, RO, all_modes, BLOB_OBSOLETE, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Imager Agent", "CCD_IMAGE", IDLE, RO, all_modes, BLOB_NO_PREVIEW, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Imager Agent", "CCD_IMAGE", ALERT, RO, all_modes, BLOB_NO_PREVIEW, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE", OK, WO, all_modes, BLOB_NO_PREVIEW, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
	{ "Guider Agent", "CCD_IMAGE", BUSY, WO, all_modes, BLOB_NO_PREVIEW, BLOB_STREAM_NONE, BLOB_SAVE_NEVER },
};

} // namespace

TEST(BlobDecision, Matrix) {
	for (const row &r : rows)
		for (int mode = 0; mode <= 6; mode++) {
			if (!(r.modes & (1 << mode)))
				continue;
			blob_decision d = decide_blob(r.device, r.property, r.state, r.perm, mode, true);
			EXPECT_EQ(d.action, r.action) << r.device << " " << r.property << " state " << r.state << " perm " << r.perm << " mode " << mode;
			if (r.action == BLOB_DOWNLOAD) {
				EXPECT_EQ(d.stream, r.stream) << r.device << " " << r.property << " mode " << mode;
				EXPECT_EQ(d.save, r.save) << r.device << " " << r.property << " mode " << mode;
			}
		}
}

// With BLOBs off nothing is fetched; the busy and gone marks stay.
TEST(BlobDecision, BlobsOffFetchNothing) {
	for (const row &r : rows)
		for (int mode = 0; mode <= 6; mode++) {
			if (!(r.modes & (1 << mode)))
				continue;
			blob_decision d = decide_blob(r.device, r.property, r.state, r.perm, mode, false);
			blob_action expected = r.action == BLOB_DOWNLOAD ? BLOB_NOTHING : r.action;
			EXPECT_EQ(d.action, expected) << r.device << " " << r.property << " mode " << mode;
		}
	EXPECT_EQ(decide_blob(nullptr, "CCD_IMAGE", OK, RO, 0, true).action, BLOB_NOTHING);
}
