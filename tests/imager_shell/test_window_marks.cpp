// Star selections a server places far off the picture, before the first
// frame: the viewers' scenes keep their size, and a shown window is resized,
// switches tabs and paints its scroll bars.
#include "window_test.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTabWidget>

#include "imageviewer.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "window_sync.h"

namespace {

// Builds one fake-server command as a JSON object whose "cmd" is the verb and whose "xml" is the
// XML, passed through json_string instead of being spliced in raw, because the XML carries quotes
// of its own.
void server_xml(fake_server &server, const char *cmd, const std::string &xml) {
	server.command(std::string("{\"cmd\": \"") + cmd + "\", \"xml\": " + json_string(xml) + "}");
}

std::string selection_xml(const char *tag, const char *device, const char *name, const std::string &x, const std::string &y) {
	// A tag starting with 'd', such as defNumberVector, gets defNumber items; any other tag, such
	// as setNumberVector, gets oneNumber items.
	std::string one = tag[0] == 'd' ? "defNumber" : "oneNumber";
	std::string xml = std::string("<") + tag + " device='" + device + "' name='" + name + "' state='Ok' perm='rw'>";
	// Four items: X and Y come from the arguments, while RADIUS is fixed at 8 and COUNT at 1. The
	// declared range of -1e300 to 1e300 keeps every case value, even 1e300, inside min and max.
	for (auto &i : std::vector<std::pair<const char *, std::string>>{ { "X", x }, { "Y", y }, { "RADIUS", "8" }, { "COUNT", "1" } })
		xml += "<" + one + " name='" + i.first + "' format='%g' min='-1e300' max='1e300' step='1' target='" + i.second + "'>" + i.second + "</" + one + ">";
	return xml + "</" + tag + ">";
}

QRectF scene_rect(ImageViewer *viewer) {
	QGraphicsView *view = viewer->findChild<QGraphicsView *>();
	// Returns an empty QRectF when the viewer has no QGraphicsView child or the view has no scene,
	// so the equality checks still run on such a viewer.
	return view && view->scene() ? view->scene()->sceneRect() : QRectF();
}

}

TEST_F(ImagerWindowTest, SelectionsFarOffThePictureBeforeTheFirstFrameLeaveTheScenesAlone) {
	fake_server server;
	ASSERT_GT(server.port(), 0);
	const char *imager = "Imager Agent", *guider = "Guider Agent";
	for (const char *agent : { imager, guider })
		server_xml(server, "define", std::string("<defSwitchVector device='") + agent + "' name='AGENT_START_PROCESS' state='Ok' perm='rw' rule='AtMostOne'>"
			"<defSwitch name='EXPOSURE'>Off</defSwitch><defSwitch name='PREVIEW'>Off</defSwitch></defSwitchVector>");
	// Both selections start at 10, 10, a plain position, and are defined before the window exists.
	server_xml(server, "define", selection_xml("defNumberVector", imager, "AGENT_IMAGER_SELECTION", "10", "10"));
	server_xml(server, "define", selection_xml("defNumberVector", guider, "AGENT_GUIDER_SELECTION", "10", "10"));
	make_window();
	ASSERT_TRUE(show_for_screenshot(window.get(), 0));
	// The scene rects are taken once the window is shown and before any frame arrives; every case
	// is compared against these.
	const QRectF imager_scene = scene_rect(window->imager_viewer()), guider_scene = scene_rect(window->guider_viewer());
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("plain", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	// Waits until both selection properties reach the property cache, so the set messages below
	// update properties the client already knows.
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Guider Agent", "AGENT_GUIDER_SELECTION") && property_cache::get("Imager Agent", "AGENT_IMAGER_SELECTION"); }));
	ASSERT_TRUE(settle_connection(window.get(), server, imager));
	// The cases push X, Y or both far past any picture, in both signs and up to 1e300. They also
	// include 2147483647 and 2147483648, the largest int and one past it.
	struct {
		const char *x, *y;
	} cases[] = {
		{ "1e12", "10" }, { "10", "1e12" }, { "1e12", "1e12" }, { "1e200", "1e300" }, { "-1e12", "-1e12" },
		{ "1e6", "1e6" }, { "1e9", "-1e9" }, { "2147483647", "2147483648" },
	};
	QTabWidget *tabs = window->tools_tabbar();
	int round = 0;
	for (auto &c : cases) {
		SCOPED_TRACE(std::string(c.x) + ", " + c.y);
		server_xml(server, "set", selection_xml("setNumberVector", imager, "AGENT_IMAGER_SELECTION", c.x, c.y));
		server_xml(server, "set", selection_xml("setNumberVector", guider, "AGENT_GUIDER_SELECTION", c.x, c.y));
		// The label carries a running round number, so each wait is tagged with its own case.
		ASSERT_TRUE(window_handled_server(window.get(), server, "selection " + std::to_string(++round)));
		// A far-off selection must not change the scene rect of either viewer.
		EXPECT_EQ(scene_rect(window->imager_viewer()), imager_scene);
		EXPECT_EQ(scene_rect(window->guider_viewer()), guider_scene);
		// Resized and on every tab, the window paints, its viewers' scroll bars included.
		for (int tab = 0; tab < tabs->count(); tab++) {
			tabs->setCurrentIndex(tab);
			// The size depends on the tab: tab 0 gives 900x700, 1 gives 950x660, 2 gives 900x620,
			// 3 gives 950x700, 4 gives 900x660 and 5 gives 950x620.
			window->resize(900 + 50 * (tab % 2), 700 - 40 * (tab % 3));
			// Pending resize, layout and tab-change events run before the grab, so the grab paints
			// the new state.
			QApplication::processEvents();
			EXPECT_FALSE(window->grab().isNull());
		}
	}
	// The window is destroyed first, and only then is the server connection closed.
	window.reset();
	indigo_disconnect_server(entry);
}
