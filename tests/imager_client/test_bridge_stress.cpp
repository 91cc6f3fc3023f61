// IndigoClient under load: three servers, a slow GUI thread, readers of the
// property cache on other threads, a disconnection and a changed item set in
// the middle. Run also under ThreadSanitizer (tools/tsan_indigo_client.sh).
#include "bridge_fixture.h"

#include <atomic>
#include <set>

#include "property_cache.h"

namespace {

// Property i belongs to agents[i % 3], so each agent holds 10 of the 30.
const char *const agents[] = { "Imager Agent", "Guider Agent", "Mount Agent" };
const int properties = 30;
const int items = 5;
// At round rounds / 2, i.e. 4, the disconnection and the item set change happen.
const int rounds = 8;

std::string prop_name(int i) {
	return "STRESS_" + std::to_string(i);
}

// All items of a property get one value, which lets readers spot a torn copy; count lets a
// redefinition change the item set.
std::string def_xml(int i, int value, int count = items) {
	std::string xml = std::string("<defNumberVector device='") + agents[i % 3] + "' name='" + prop_name(i) + "' state='Idle' perm='rw'>";
	for (int k = 0; k < count; k++)
		xml += "<defNumber name='V" + std::to_string(k) + "' format='%g' min='0' max='1000000' step='1'>" + std::to_string(value) + "</defNumber>";
	return xml + "</defNumberVector>";
}

std::string set_xml(int i, int value, int count = items) {
	std::string xml = std::string("<setNumberVector device='") + agents[i % 3] + "' name='" + prop_name(i) + "' state='Ok'>";
	for (int k = 0; k < count; k++)
		xml += "<oneNumber name='V" + std::to_string(k) + "'>" + std::to_string(value) + "</oneNumber>";
	return xml + "</setNumberVector>";
}

// The XML goes into the JSON string unescaped, so it must hold no double quote; the XML here uses
// single quotes only.
std::string cmd(const char *kind, const std::string &xml) {
	return std::string("{\"cmd\": \"") + kind + "\", \"xml\": \"" + xml + "\"}";
}

// Reads copies of random properties until told to stop; every copy must be
// whole (the server always sets all items of a property to one value).
struct cache_reader {
	std::atomic<bool> stop{ false };
	std::atomic<long> reads{ 0 }, torn{ 0 };
	std::thread thread;
	void start(unsigned seed) {
		thread = std::thread([this, seed] {
			unsigned state = seed;
			while (!stop.load()) {
				// A linear congruential step; bits from 8 and 12 up pick the server and the
				// property, since the low bits of such a generator repeat quickly.
				state = state * 1103515245u + 12345u;
				int server = (int)((state >> 8) % 3), i = (int)((state >> 12) % properties);
				std::string device = std::string(agents[i % 3]) + " @ s" + std::to_string(server);
				property_copy copy = property_cache::copy(device.c_str(), prop_name(i).c_str());
				// The has_item result is discarded: the call just runs that lookup alongside the
				// copy.
				property_cache::has_item(device.c_str(), prop_name(i).c_str(), "V0");
				if (!copy)
					continue;
				reads++;
				// Each item differing from item 0 counts one torn read.
				for (int k = 1; k < copy->count; k++)
					if (copy->items[k].number.value != copy->items[0].number.value)
						torn++;
			}
		});
	}
};

} // namespace

TEST_F(BridgeTest, ThreeServersSlowGuiAndReadersKeepTheCacheWhole) {
	indigo_use_host_suffix = true;
	receiver->slow_ms = 1;
	std::vector<std::unique_ptr<fake_server>> servers;
	for (int s = 0; s < 3; s++) {
		servers.push_back(std::make_unique<fake_server>());
		for (int i = 0; i < properties; i++)
			servers[s]->command(cmd("define", def_xml(i, 0)));
		// MARK is defined last, so its arrival ends each server's enumeration.
		servers[s]->command(cmd("define", "<defSwitchVector device='Server' name='MARK' state='Idle' perm='rw' rule='AnyOfMany'><defSwitch name='M'>Off</defSwitch></defSwitchVector>"));
		ASSERT_TRUE(servers[s]->sync());
	}
	cache_reader readers[3];
	for (int r = 0; r < 3; r++)
		readers[r].start(17u + (unsigned)r);
	for (int s = 0; s < 3; s++)
		connect(*servers[s], ("s" + std::to_string(s)).c_str());
	for (int s = 0; s < 3; s++)
		ASSERT_GE(wait_for("define", ("Server @ s" + std::to_string(s)).c_str(), "MARK"), 0);

	for (int round = 1; round <= rounds; round++) {
		for (int s = 0; s < 3; s++)
			for (int i = 0; i < properties; i++)
				servers[s]->command(cmd("set", set_xml(i, round * 1000 + i)));
		if (round == rounds / 2) {
			// Server 0 drops its clients and is enumerated again; server 1
			// changes the item set of one property.
			size_t clients = 0;
			// Client events are counted to see the reconnection after the drop.
			for (auto &e : servers[0]->events())
				clients += e.find("\"client\"") != std::string::npos;
			size_t mark = receiver->events.size();
			servers[0]->command("{\"cmd\": \"drop\"}");
			ASSERT_TRUE(pump_until([&] {
				size_t now = 0;
				for (auto &e : servers[0]->events())
					now += e.find("\"client\"") != std::string::npos;
				return now > clients;
			}));
			ASSERT_GE(wait_for("define", "Server @ s0", "MARK", mark), 0);
			// Property 0 of server 1 gets 3 items; later sets still name 5, yet the final check
			// expects 3 items at the last set value.
			servers[1]->command(cmd("define", def_xml(0, 7, 3)));
		}
		// The GUI thread keeps up only as fast as it can.
		pump_until([] { return false; }, 5);
	}
	// A last MARK change per server: once it arrives, every earlier set of that server has too.
	for (int s = 0; s < 3; s++)
		servers[s]->command(cmd("set", "<setSwitchVector device='Server' name='MARK' state='Ok'><oneSwitch name='M'>On</oneSwitch></setSwitchVector>"));
	for (int s = 0; s < 3; s++)
		ASSERT_GE(wait_for("change", ("Server @ s" + std::to_string(s)).c_str(), "MARK"), 0) << s;
	for (auto &r : readers) {
		r.stop = true;
		r.thread.join();
	}

	// The cache holds what each server published last.
	std::set<std::string> want, got;
	for (int s = 0; s < 3; s++) {
		std::string suffix = " @ s" + std::to_string(s);
		want.insert("Server" + suffix + ".MARK");
		for (int i = 0; i < properties; i++) {
			std::string device = agents[i % 3] + suffix;
			want.insert(device + "." + prop_name(i));
			property_copy copy = property_cache::copy(device.c_str(), prop_name(i).c_str());
			ASSERT_TRUE(copy) << device << " " << i;
			// Only property 0 of server 1 had its item set changed.
			bool changed_set = s == 1 && i == 0;
			EXPECT_EQ(copy->count, changed_set ? 3 : items) << device << " " << i;
			for (int k = 0; k < copy->count; k++)
				EXPECT_EQ(copy->items[k].number.value, rounds * 1000 + i) << device << " " << i << " V" << k;
			// get and copy must agree on the item count.
			EXPECT_EQ(property_cache::get(device.c_str(), prop_name(i).c_str())->count, copy->count);
		}
	}
	for (const QString &k : property_cache::keys())
		got.insert(k.toStdString());
	std::string missing, extra;
	for (auto &k : want)
		if (!got.count(k))
			missing += k + "; ";
	for (auto &k : got)
		if (!want.count(k))
			extra += k + "; ";
	EXPECT_EQ(missing, "");
	EXPECT_EQ(extra, "");
	long reads = 0, torn = 0;
	for (auto &r : readers) {
		reads += r.reads;
		torn += r.torn;
	}
	EXPECT_GT(reads, 0);
	// No reader ever saw a copy with mixed values.
	EXPECT_EQ(torn, 0);
}
