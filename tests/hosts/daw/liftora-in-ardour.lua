-- SPDX-License-Identifier: GPL-3.0-or-later
-- Liftora inside Ardour, run by ardour7-lua (see run-in-ardour.sh, which prepares the host).
--
-- Inserts the plug-in on a track and checks what Ardour shows and does with it: the eight values
-- and their descriptors on insert, after setting them through Ardour, after saving, closing and
-- reopening the session, and after Ardour's "Reset to default"; playing must give finite sound
-- that follows the values. LV2 ports carry plain values; Ardour shows a VST3's parameters as
-- normalised 0..1 values, which are mapped back through the parameter's range to compare.
--
-- Environment: LIFTORA_FORMAT (LV2 or VST3), LIFTORA_SESSION_DIR (a fresh folder), LIFTORA_PHASE
-- (create, then reopen in a second run, then for LV2 legacy in a third), LIFTORA_LEGACY_DIR (a
-- copy of legacy-lv2-session, for the third run).
-- Prints "FAIL: ..." for every failed check and ends with "RESULT: PASS" or "RESULT: FAIL".

local format = os.getenv ("LIFTORA_FORMAT")
local sessionDir = os.getenv ("LIFTORA_SESSION_DIR")
local phase = os.getenv ("LIFTORA_PHASE")
local sessionName = "liftora"
local trackName = "Riser"
local isLv2 = format == "LV2"
local pluginType = isLv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

local failures = 0
local function check (ok, what)
	if not ok then
		failures = failures + 1
		print ("FAIL: " .. tostring (format) .. ": " .. what)
	end
	return ok
end

-- The parameters as the plug-in defines them. skew is the range's skew (normalised = proportion ^ skew).
-- scream: the factory preset Peak Scream.
local parameters = {
	{ name = "Noise",  min = -36, max = 0,     default = -6,  skew = 1,   unit = "dB", set = -3,   scream = -3 },
	{ name = "Tone",   min = 0,   max = 2,     default = 0,   skew = 1,   choices = { W = 0, P = 1, B = 2 }, set = 1, scream = 0 },
	{ name = "Mix",    min = 0,   max = 100,   default = 50,  skew = 1,   unit = "%",  set = 75,   scream = 100 },
	{ name = "Freq",   min = 20,  max = 20000, default = 800, skew = 0.5, unit = "Hz", logarithmic = true, set = 2000, scream = 3000 },
	{ name = "Width",  min = 0.1, max = 4,     default = 1,   skew = 1,   set = 2,    scream = 3 },
	{ name = "Peak",   min = 0,   max = 24,    default = 0,   skew = 1,   unit = "dB", set = 6,    scream = 24 },
	{ name = "Input",  min = -24, max = 24,    default = 0,   skew = 1,   unit = "dB", set = 3,    scream = 0 },
	{ name = "Output", min = -24, max = 24,    default = 0,   skew = 1,   unit = "dB", set = -20,  scream = -12 },
}

local factoryPresets = { "Pink Lift", "White Wash", "Brown Rumble", "Resonant Whistle", "Airy Bed", "Under the Mix",
	"Peak Scream", "Dark Swell", "Bright Sizzle", "Classic Sweep", "Pink Whistle", "Wind Tunnel" }

local function toHost (p, plain)
	if isLv2 then return plain end
	return ((plain - p.min) / (p.max - p.min)) ^ p.skew
end

local function toPlain (p, hostValue)
	if isLv2 then return hostValue end
	return p.min + (p.max - p.min) * hostValue ^ (1 / p.skew)
end

local function near (a, b, tolerance)
	return math.abs (a - b) <= tolerance
end

-- The plug-in's ID and the category Ardour files it under in its plug-in browser.
local function findPlugin ()
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == "Liftora" and info.type == pluginType then
			return info.unique_id, info.category
		end
	end
	return nil
end

-- name -> { control, descriptor } for the plug-in on the track
local function controlsOf (processor)
	local result = {}
	local plugin = processor:to_insert ():plugin (0)
	local automatable = processor:to_automatable ()

	for j = 0, plugin:parameter_count () - 1 do
		local id, ok = plugin:nth_parameter (j, true)
		if plugin:parameter_is_input (id) and plugin:parameter_is_control (id) then
			local _, refs = plugin:get_parameter_descriptor (id, ARDOUR.ParameterDescriptor ())
			local descriptor = refs[2]
			local control = automatable:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, id), false)
			if not control:isnil () then
				result[plugin:parameter_label (id)] = { control = control, descriptor = descriptor }
			end
		end
	end
	return result
end

local function checkDescriptors (controls)
	for _, p in ipairs (parameters) do
		local c = controls[p.name]
		if check (c ~= nil, p.name .. " is listed") then
			local d = c.descriptor
			check (near (toPlain (p, d.lower), p.min, 1e-3) and near (toPlain (p, d.upper), p.max, 1e-2),
			       p.name .. " range " .. d.lower .. ".." .. d.upper)
			check (near (toPlain (p, d.normal), p.default, 1e-2), p.name .. " default " .. d.normal)

			if isLv2 then
				check (d.logarithmic == (p.logarithmic == true), p.name .. " logarithmic")
				check (d.enumeration == (p.choices ~= nil), p.name .. " enumeration")
				if p.unit then
					check (string.find (d.print_fmt, p.unit, 1, true) ~= nil, p.name .. " unit '" .. d.print_fmt .. "'")
				end
				if p.choices then
					local points = ARDOUR.LuaAPI.desc_scale_points (d)
					local count = 0
					for label, value in pairs (points) do
						count = count + 1
						check (p.choices[label] == value, p.name .. " choice " .. label .. " = " .. value)
					end
					check (count == 3, p.name .. " has three choices")
				end
			end
		end
	end
end

local function checkValues (controls, key, when)
	for _, p in ipairs (parameters) do
		local c = controls[p.name]
		if c ~= nil then
			local plain = toPlain (p, c.control:get_value ())
			check (near (plain, p[key], math.max (1e-3, (p.max - p.min) * 1e-4)),
			       p.name .. " " .. when .. ": shows " .. plain .. ", expected " .. p[key])
		end
	end
end

local function setValue (controls, name, plain)
	for _, p in ipairs (parameters) do
		if p.name == name then
			controls[name].control:set_value (toHost (p, plain), PBD.GroupControlDisposition.NoGroup)
		end
	end
end

-- The engine carries out transport requests on its own thread: the transport's state says when one
-- is done. Looked at every 5 ms, for 20 s at most.
local function transportReaches (condition, what)
	for _ = 1, 4000 do
		if condition () then return true end
		ARDOUR.LuaAPI.usleep (5000)
	end
	return check (false, "the transport never " .. what)
end

-- The track's highest sample peak (dBFS, both channels) over a second and a half of playing; NaN
-- when the transport did not play it.
local function playedPeak (track)
	local meter = track:peak_meter ()
	local played = 0 / 0
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	if transportReaches (function () return Session:transport_stopped () and Session:transport_sample () == 0 end, "stopped at the start") then
		meter:reset_max ()
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		if transportReaches (function () return Session:transport_sample () >= 72000 end, "played a second and a half") then
			played = math.max (meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak), meter:meter_level (1, ARDOUR.MeterType.MeterMaxPeak))
		end
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	-- Stopped, not just stopping: a locate requested while the stop is declicked is dropped.
	transportReaches (function () return Session:transport_stopped () end, "stopped")
	return played
end

local function isFiniteSound (peak)
	return peak == peak and peak > -80 and peak < 40
end

-- The levels the first run heard, for the second run to compare with.
local levelsFile = sessionDir .. "/liftora-levels.txt"

local function saveLevels (levels)
	local f = assert (io.open (levelsFile, "w"))
	f:write (string.format ("%.17g %.17g\n", levels.default, levels.set))
	f:close ()
end

local function loadLevels ()
	local f = io.open (levelsFile, "r")
	if not f then return nil end
	local default, set = f:read ("n", "n")
	f:close ()
	return { default = default, set = set }
end

-- First run: insert, read, set, play, save and close.
local function create ()
	if not check (create_session (sessionDir, sessionName, 48000) ~= nil, "session created") then return end

	local id, category = findPlugin ()
	if not check (id ~= nil, "Ardour lists Liftora") then return end
	-- A filter: the LV2 class's label, the VST3 sub-categories.
	local expectedCategory = isLv2 and "Filter Plugin" or "Fx|Filter"
	check (category == expectedCategory, "filed under " .. tostring (category) .. ", expected " .. expectedCategory)

	local processor = ARDOUR.LuaAPI.new_plugin (Session, id, pluginType, "")
	if not check (not processor:isnil (), "plug-in instantiated") then return end

	local tracks = Session:new_audio_track (2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	check (track:add_processor_by_index (processor, 0, nil, true) == 0, "plug-in inserted")

	-- The one program is a named preset. (Ardour lists a VST3's programs only when it has a
	-- program-change parameter, which a plug-in with one program has not.)
	if isLv2 then
		check (processor:to_insert ():plugin (0):preset_by_label ("Untitled") ~= nil, "lists the preset Untitled")
	end

	-- The factory bank, from the LV2 bundle or the VST3 preset folder, in Ardour's preset menu.
	local plugin = processor:to_insert ():plugin (0)
	for _, name in ipairs (factoryPresets) do
		check (plugin:preset_by_label (name) ~= nil, "lists the factory preset " .. name)
	end

	local controls = controlsOf (processor)
	checkDescriptors (controls)
	checkValues (controls, "default", "on insert")
	local defaultPeak = playedPeak (track)
	check (isFiniteSound (defaultPeak), "plays finite sound at the defaults: " .. defaultPeak .. " dBFS")

	-- Choosing a preset sets the eight values and the sound follows. (Ardour 7.3's Lua tool hangs
	-- loading any VST3 preset file, one it saved itself included: the VST3 files are loaded by
	-- the project's host test instead.)
	if isLv2 then
		check (plugin:load_preset (plugin:preset_by_label ("Peak Scream")), "loads the preset Peak Scream")
		checkValues (controls, "scream", "after choosing Peak Scream")
		local screamPeak = playedPeak (track)
		check (isFiniteSound (screamPeak) and math.abs (screamPeak - defaultPeak) > 1,
			"Peak Scream sounds unlike the defaults: " .. screamPeak .. " dBFS against " .. defaultPeak .. " dBFS")
		-- The one program is the defaults: choosing it undoes the preset chosen before.
		check (plugin:load_preset (plugin:preset_by_label ("Untitled")), "loads the preset Untitled")
		checkValues (controls, "default", "after choosing Untitled")
	end

	-- Set through Ardour; the plug-in must follow: with no noise in the mix, a sine played into it
	-- (Ardour's own generator, before it) comes out as it went in.
	local sine = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
	if check (not sine:isnil (), "Ardour's sine generator instantiated") then
		check (track:add_processor_by_index (sine, 0, nil, true) == 0, "sine generator inserted")
		ARDOUR.LuaAPI.set_processor_param (sine, 1, -18) -- its gain, dB
		processor:to_insert ():reset_parameters_to_default ()
		setValue (controls, "Mix", 0)
		local dryPeak = playedPeak (track)
		check (near (dryPeak, -18, 0.5), "mix 0 gives the input back: " .. dryPeak .. " dBFS from a sine at -18 dBFS")
		track:remove_processor (sine, nil, true)
	end

	for _, p in ipairs (parameters) do
		setValue (controls, p.name, p.set)
	end
	checkValues (controls, "set", "after setting")
	local setPeak = playedPeak (track)
	check (isFiniteSound (setPeak), "plays finite sound after setting: " .. setPeak .. " dBFS")

	Session:save_state ("", false, false, false, false, false)
	saveLevels ({ default = defaultPeak, set = setPeak })
	close_session ()
end

-- Second run (Ardour 7.3's Lua tool hangs on leaving after reopening in the same run): reopen,
-- read, play, reset.
local function reopen ()
	local levels = loadLevels ()
	if not check (levels ~= nil, "the first run's levels are there") then return end
	if not check (load_session (sessionDir, sessionName) ~= nil, "session reopened") then return end

	local track = Session:route_by_name (trackName)
	if not check (not track:isnil (), "track found after reopening") then return end
	local processor = track:nth_plugin (0)
	if not check (not processor:isnil (), "plug-in found after reopening") then return end

	local controls = controlsOf (processor)
	checkDescriptors (controls)
	checkValues (controls, "set", "after reopening")
	local reopenedPeak = playedPeak (track)
	check (isFiniteSound (reopenedPeak), "plays finite sound after reopening: " .. reopenedPeak .. " dBFS")
	check (near (reopenedPeak, levels.set, 6), "sounds as before closing: " .. reopenedPeak .. " against " .. levels.set .. " dBFS")

	-- Reset to default; the output gain of -20 dB must be gone from the sound as well
	processor:to_insert ():reset_parameters_to_default ()
	checkValues (controls, "default", "after reset")
	local resetPeak = playedPeak (track)
	check (near (resetPeak, levels.default, 6), "sounds as at the defaults after reset: " .. resetPeak .. " against " .. levels.default .. " dBFS")

	close_session ()
end

-- Third run, LV2 only: a session saved by the build whose LV2 parameters were patch properties
-- (legacy-lv2-session: the defaults but Output at -20 dB) keeps its sound, though it stores no
-- port values; and the host's controls still drive the plug-in afterwards.
local function legacy ()
	local levels = loadLevels ()
	if not check (levels ~= nil, "the first run's levels are there") then return end
	local legacyDir = os.getenv ("LIFTORA_LEGACY_DIR")
	if not check (load_session (legacyDir, "legacy") ~= nil, "legacy session opened") then return end

	local track = Session:route_by_name (trackName)
	if not check (not track:isnil (), "track found in the legacy session") then return end
	local processor = track:nth_plugin (0)
	if not check (not processor:isnil (), "plug-in found in the legacy session") then return end

	local peak = playedPeak (track)
	check (near (peak, levels.default - 20, 6), "the saved output gain of -20 dB holds: " .. peak .. " against " .. levels.default .. " dBFS at the defaults")

	local controls = controlsOf (processor)
	checkDescriptors (controls)
	setValue (controls, "Output", -10)
	peak = playedPeak (track)
	check (near (peak, levels.default - 10, 6), "Output set to -10 dB through Ardour: " .. peak .. " against " .. levels.default .. " dBFS at the defaults")

	close_session ()
end

if format ~= "LV2" and format ~= "VST3" then
	check (false, "LIFTORA_FORMAT must be LV2 or VST3")
elseif phase == "create" then
	create ()
elseif phase == "reopen" then
	reopen ()
elseif phase == "legacy" and isLv2 then
	legacy ()
else
	check (false, "LIFTORA_PHASE must be create, reopen or (LV2) legacy")
end

print (failures == 0 and "RESULT: PASS" or "RESULT: FAIL")
