-- SPDX-License-Identifier: GPL-3.0-or-later
-- Liftora Sync inside Ardour, run by ardour7-lua (see sync-in-ardour.sh, which prepares the host).
--
-- A song of four bars of 4/4 at 120 bpm, four of 3/4 at 140 bpm and three of 7/8, in Ardour's
-- tempo map; on an audio track, Sync with its noise only (mix 100 %), brown, through the narrowest
-- band with the full peak, rising over 2 bars from 200 Hz to 8000 Hz by octaves and starting again
-- every 2 bars. Ardour bounces the track (its own offline rendering, as "Bounce" in its editor),
-- and the band's centre is measured per beat as Ardour counts beats (eighth notes in 7/8) from the
-- bounced audio's zero crossings (narrow-band noise crosses zero twice per period of its centre),
-- over each beat but its first and last tenth. Each must be within 10 % of the mean of the rise's
-- frequency over the same stretch, at the bars Sync can know from what Ardour sends in that format
-- (see docs/sync.md); neighbouring beats are at least 18 % apart, mostly far more, so a beat or a
-- bar out of place fails.
--
-- Environment: LIFTORA_FORMAT (LV2 or VST3), LIFTORA_SESSION_DIR (a fresh folder).
-- Prints the table, "FAIL: ..." for every failed check, and ends with "RESULT: PASS" or "RESULT: FAIL".

local format = os.getenv ("LIFTORA_FORMAT")
local sessionDir = os.getenv ("LIFTORA_SESSION_DIR")
local isLv2 = format == "LV2"
local pluginType = isLv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local rate = 48000

local failures = 0
local function check (ok, what)
	if not ok then
		failures = failures + 1
		print ("FAIL: " .. tostring (format) .. ": " .. what)
	end
	return ok
end

-- The song, section by section: where each starts in quarter notes, its tempo (quarter notes a
-- minute) and its meter; and how many quarter notes are bounced (three bars of 7/8).
local sections = {
	{ quarter = 0, bpm = 120, perBar = 4, unit = 4 },
	{ quarter = 16, bpm = 140, perBar = 3, unit = 4 },
	{ quarter = 28, bpm = 140, perBar = 7, unit = 8 },
}
local quarters = 28 + 3 * 3.5

for i, section in ipairs (sections) do
	section.quartersPerBar = section.perBar * 4 / section.unit
	section.ends = i < #sections and sections[i + 1].quarter or quarters
end

local function sectionAt (q)
	local found = sections[1]
	for _, section in ipairs (sections) do
		if q >= section.quarter then found = section end
	end
	return found
end

-- Seconds from the song's start to a quarter note.
local function secondsAt (q)
	local seconds = 0
	for _, section in ipairs (sections) do
		if q > section.quarter then
			seconds = seconds + (math.min (q, section.ends) - section.quarter) * 60 / section.bpm
		end
	end
	return seconds
end

-- The quarter note at a sample.
local function quarterAtSample (sample)
	local seconds, q = sample / rate, 0
	for _, section in ipairs (sections) do
		local starts = secondsAt (section.quarter)
		if seconds >= starts then q = section.quarter + (seconds - starts) * section.bpm / 60 end
	end
	return q
end

-- Where a quarter note is in bars (0 at the song's start) as Ardour counts them.
local function ardourBars (q)
	local bars = 0
	for _, section in ipairs (sections) do
		if q > section.quarter then
			bars = bars + (math.min (q, section.ends) - section.quarter) / section.quartersPerBar
		end
	end
	return bars
end

-- Where Sync is at a sample, in bars, from what Ardour tells it. Ardour's bounce runs the track
-- 8192 samples at a time and gives the position and meter as at each block's start; Sync goes on
-- from there at the block's tempo and meter.
--   LV2: Ardour's bar and the beat in it, but the part of a beat as quarter-note ticks: in an
--   eighth-note meter each beat's part counts half (Ardour 7.3's time:barBeat).
--   VST3: no usable bar start: bars counted from the song's start in the meter at the block's start.
local bounceBlock = 8192
local function syncBars (sample)
	local blockStart = math.floor (sample / bounceBlock) * bounceBlock
	local q0 = quarterAtSample (blockStart)
	local section = sectionAt (q0)
	local goneOn = (sample - blockStart) / rate * section.bpm / 60 / section.quartersPerBar
	if not isLv2 then return q0 / section.quartersPerBar + goneOn end

	local bars = ardourBars (q0)
	local bar = math.floor (bars + 1e-9)
	local beat = (bars - bar) * section.perBar
	local whole = math.floor (beat + 1e-9)
	return bar + (whole + (beat - whole) * 4 / section.unit) / section.perBar + goneOn
end

-- The beats measured, as Ardour counts them: each section's beats, in quarter notes.
local beats = {}
for _, section in ipairs (sections) do
	local length = 4 / section.unit
	for k = 0, math.floor ((section.ends - section.quarter) / length + 0.5) - 1 do
		beats[#beats + 1] = { from = section.quarter + k * length, to = section.quarter + (k + 1) * length }
	end
end

-- The rise: 2 bars repeating from bar 1, 200 Hz to 8000 Hz by octaves.
local function riseHz (bars)
	local p = bars / 2 - math.floor (bars / 2)
	return 200 * 40 ^ p
end

-- Sync's settings: LV2 property (its URI's end), VST3 name, plain value (what LV2 carries),
-- normalised value (what a VST3 carries).
local settings = {
	{ "mix", "Mix", 100, 1 }, { "tone", "Tone", 2, 1 }, { "width", "Width", 4, 1 }, { "peak", "Peak", 24, 1 },
	{ "length", "Length", 1, 0.2 }, { "mode", "Mode", 0, 0 }, { "startbar", "Start", 1, 0 }, { "swell", "Swell", 0, 1 },
}

-- The factory presets as hosts list them.
local factoryPresets = { "Bar Whoosh", "Two-Bar Sizzle", "Four-Bar Build", "Eight-Bar Lift", "Eight-Bar Fall",
	"Sixteen-Bar Climb", "Scream Finale", "Breakdown Swell" }

local function findPlugin ()
	for info in ARDOUR.LuaAPI.list_plugins ():iter () do
		if info.name == "Liftora Sync" and info.type == pluginType then return info.unique_id end
	end
	return nil
end

local function sampleAt (q)
	return Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * q):samples ()
end

-- Zero crossings per second of the track bounced over its first beat but the first and last tenth.
local function crossingRate (track)
	local from, to = math.floor (sampleAt (0.1)), math.floor (sampleAt (0.9))
	local region = track:bounce_range (0, sampleAt (1), ARDOUR.InterThreadInfo (), track:main_outs (), false, "rate")
	if region:isnil () then return 0 end
	local audio = region:to_audioregion ():to_readable ()
	local memory = ARDOUR.DSP.DspShm (to)
	local got = audio:read (memory:to_float (0), 0, to, 0)
	local data = memory:to_float (0):array ()
	local crossings = 0
	for i = from + 1, got do
		if (data[i] >= 0) ~= (data[i - 1] >= 0) then crossings = crossings + 1 end
	end
	return crossings / ((to - from) / rate)
end

local function run ()
	if not check (create_session (sessionDir, "sync", rate) ~= nil, "session created") then return end

	local map = Temporal.TempoMap.write_copy ()
	for i, section in ipairs (sections) do
		local at = Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * section.quarter)
		if i == 1 or section.bpm ~= sections[i - 1].bpm then
			map:set_tempo (Temporal.Tempo (section.bpm, section.bpm, 4), at)
		end
		map:set_meter (Temporal.Meter (section.perBar, section.unit), at)
	end
	Temporal.TempoMap.update (map)

	-- Ardour's map is the song above: every measured beat on a beat of its bars, at its time.
	local reading = Temporal.TempoMap.read ()
	for _, beat in ipairs (beats) do
		local bbt = reading:bbt_at (Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * beat.from))
		local bars = bbt.bars - 1 + (bbt.beats - 1) / sectionAt (beat.from).perBar
		check (bbt.ticks == 0 and math.abs (bars - ardourBars (beat.from)) < 1e-9, "quarter note " .. beat.from .. " is at " .. bbt:str ())
		check (math.abs (sampleAt (beat.from) - secondsAt (beat.from) * rate) < 2, "quarter note " .. beat.from .. " at " .. secondsAt (beat.from) .. " s")
	end

	local id = findPlugin ()
	if not check (id ~= nil, "Ardour lists Liftora Sync") then return end
	local processor = ARDOUR.LuaAPI.new_plugin (Session, id, pluginType, "")
	if not check (not processor:isnil (), "plug-in instantiated") then return end
	local track = Session:new_audio_track (2, 2, nil, 1, "Sync", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	check (track:add_processor_by_index (processor, 0, nil, true) == 0, "plug-in inserted")

	-- The LV2 parameters are patch properties named by their URIs, the VST3 ones by their names.
	local automatable = processor:to_automatable ()
	local found = 0
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		local name = control:name ()
		for _, s in ipairs (settings) do
			if (isLv2 and string.match (name, ":" .. s[1] .. "$")) or (not isLv2 and name == s[2]) then
				control:set_value (isLv2 and s[3] or s[4], PBD.GroupControlDisposition.NoGroup)
				found = found + 1
			end
		end
	end
	if not check (found == #settings, found .. " of " .. #settings .. " settings found") then return end

	local region = track:bounce_range (0, sampleAt (quarters), ARDOUR.InterThreadInfo (), track:main_outs (), false, "sync")
	if not check (not region:isnil (), "the track bounced") then return end
	local audio = region:to_audioregion ():to_readable ()
	check (audio:readable_length () == sampleAt (quarters), "the whole song bounced")

	-- Zero crossings per beat, over each beat but its first and last tenth.
	local from, to, crossings = {}, {}, {}
	for k, beat in ipairs (beats) do
		local s0, s1 = sampleAt (beat.from), sampleAt (beat.to)
		from[k] = s0 + math.floor ((s1 - s0) / 10)
		to[k] = s1 - math.floor ((s1 - s0) / 10)
		crossings[k] = 0
	end
	local chunk = 8192
	local memory = ARDOUR.DSP.DspShm (chunk)
	local at, k, previous, finite = 0, 1, 0, true
	repeat
		local got = audio:read (memory:to_float (0), at, chunk, 0)
		local data = memory:to_float (0):array ()
		for i = 1, got do
			local x = data[i]
			local sample = at + i - 1
			if x ~= x or x > 10 or x < -10 then finite = false end
			while k <= #beats and sample >= to[k] do k = k + 1 end
			if k <= #beats and sample > from[k] and (x >= 0) ~= (previous >= 0) then crossings[k] = crossings[k] + 1 end
			previous = x
		end
		at = at + got
	until got < chunk
	check (finite, "the bounced audio is finite")

	print (string.format ("%-6s %-8s %11s %11s", "beat", "bar|beat", "expected Hz", "measured Hz"))
	for k, beat in ipairs (beats) do
		-- The mean of the rise's frequency over the measured stretch.
		local expected = 0
		for sample = from[k], to[k] - 1, 8 do
			expected = expected + riseHz (syncBars (sample))
		end
		expected = expected / math.ceil ((to[k] - from[k]) / 8)
		local measured = crossings[k] / 2 / ((to[k] - from[k]) / rate)
		local bbt = reading:bbt_at (Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * beat.from)):str ()
		print (string.format ("%-6d %-8s %11.1f %11.1f", k, bbt, expected, measured))
		check (math.abs (measured / expected - 1) < 0.1,
			string.format ("beat %d (%s): centre %.1f Hz, expected %.1f Hz", k, bbt, measured, expected))
	end

	-- The factory bank, from the LV2 bundle or the VST3 preset folder, in Ardour's preset menu.
	local plugin = processor:to_insert ():plugin (0)
	for _, name in ipairs (factoryPresets) do
		check (plugin:preset_by_label (name) ~= nil, "lists the factory preset " .. name)
	end

	-- Choosing one changes the sound: its values reach the LV2 through its state, while Ardour's
	-- own copies of the properties stay as they were set. Two-Bar Sizzle's first beat is a band
	-- from 1500 Hz up, the settings' one from 200 Hz up: its noise crosses zero far more often.
	-- (Ardour 7.3's Lua tool hangs loading any VST3 preset file: the project's host test loads those.)
	if isLv2 then
		local before = crossingRate (track)
		check (plugin:load_preset (plugin:preset_by_label ("Two-Bar Sizzle")), "loads the preset Two-Bar Sizzle")
		local after = crossingRate (track)
		check (after > 3 * before, string.format ("Two-Bar Sizzle crosses zero %.0f times a second, the settings %.0f", after, before))
	end

	close_session ()
end

if format ~= "LV2" and format ~= "VST3" then
	check (false, "LIFTORA_FORMAT must be LV2 or VST3")
else
	run ()
end

print (failures == 0 and "RESULT: PASS" or "RESULT: FAIL")
