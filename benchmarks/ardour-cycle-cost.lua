-- SPDX-License-Identifier: GPL-3.0-or-later
-- What each plug-in costs Ardour per cycle, run by ardour7-lua (see ardour-cycle-cost.sh, which
-- prepares the host).
--
-- One session, one stereo track per plug-in, all rolling together for the same seconds: the
-- plug-ins see the same machine load, so their figures compare even on a busy machine. Ardour
-- times each insert's whole run (its own port handling included) and keeps the minimum, maximum,
-- mean and deviation since its statistics were last cleared.
--
-- Environment: LIFTORA_BENCH_SESSION_DIR (a fresh folder), LIFTORA_BENCH_SECONDS (how long to
-- roll), LIFTORA_BENCH_PLUGINS (comma-separated FORMAT:NAME, e.g. "LV2:Liftora,VST3:Liftora";
-- a name may be repeated for more than one instance).
-- Prints one "COST: ..." line per insert, then "RESULT: PASS", or "FAIL: ..." and "RESULT: FAIL".

local sessionDir = os.getenv ("LIFTORA_BENCH_SESSION_DIR")
local seconds = tonumber (os.getenv ("LIFTORA_BENCH_SECONDS") or "10")
local wanted = os.getenv ("LIFTORA_BENCH_PLUGINS") or "LV2:Liftora,VST3:Liftora"

local failed = false
local function fail (what)
	failed = true
	print ("FAIL: " .. what)
end

local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }

local function findPlugin (name, pluginType)
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == name and info.type == pluginType then
			return info.unique_id
		end
	end
	return nil
end

local function run ()
	if create_session (sessionDir, "cost", 48000) == nil then return fail ("session not created") end

	local inserts = {}
	for entry in string.gmatch (wanted, "[^,]+") do
		local format, name = string.match (entry, "^(%w+):(.+)$")
		local pluginType = types[format or ""]
		if pluginType == nil then return fail ("cannot read '" .. entry .. "': FORMAT:NAME, FORMAT LV2 or VST3") end

		local id = findPlugin (name, pluginType)
		if id == nil then return fail ("Ardour does not list " .. entry) end

		local processor = ARDOUR.LuaAPI.new_plugin (Session, id, pluginType, "")
		if processor:isnil () then return fail ("cannot instantiate " .. entry) end

		local label = entry .. "#" .. (#inserts + 1)
		local track = Session:new_audio_track (2, 2, nil, 1, label, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then return fail ("cannot insert " .. entry) end

		table.insert (inserts, { label = label, insert = processor:to_insert () })
	end

	-- Rolling a moment first: the first cycles of a client pay for its first touches of memory.
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1000000)

	-- Half-second windows: a cycle the machine preempted (a 10 ms one is no rarity on a busy
	-- machine) lifts its window's mean alone, and the median of the windows leaves it out.
	local windows = math.max (1, math.floor (seconds * 2 + 0.5))
	for _, p in ipairs (inserts) do
		p.insert:clear_stats ()
		p.means, p.min, p.max = {}, math.huge, 0
	end
	for _ = 1, windows do
		ARDOUR.LuaAPI.usleep (500000)
		for _, p in ipairs (inserts) do
			-- get_stats (min, max, mean, deviation), in microseconds, since the last clear_stats
			local ok, refs = p.insert:get_stats (0, 0, 0, 0)
			p.insert:clear_stats ()
			if ok then
				table.insert (p.means, refs[3])
				p.min = math.min (p.min, refs[1])
				p.max = math.max (p.max, refs[2])
			end
		end
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)

	print (string.format ("CYCLE: %d samples at %d Hz, %d windows of 0.5 s rolling", Session:get_block_size (), Session:nominal_sample_rate (), windows))
	for _, p in ipairs (inserts) do
		if #p.means < windows then
			fail (p.label .. ": Ardour has no timing for it in " .. (windows - #p.means) .. " windows")
		else
			local sum = 0
			for _, m in ipairs (p.means) do sum = sum + m end
			table.sort (p.means)
			local median = (p.means[math.floor ((#p.means + 1) / 2)] + p.means[math.floor (#p.means / 2) + 1]) / 2
			print (string.format ("COST: %-16s mean %7.1f  median %7.1f  min %5d  max %6d us per cycle",
			                      p.label, sum / #p.means, median, p.min, p.max))
		end
	end

	close_session ()
end

run ()
print (failed and "RESULT: FAIL" or "RESULT: PASS")
