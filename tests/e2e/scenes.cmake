# The demo title's scenes as end-to-end tests: one row per scene, one CTest each.
#
#   quelmar_e2e_scene(<scene> [TEST name] [FRAMES n] [EXIT code] [TIMEOUT seconds]
#                     [NO_RESULT] [UNTIL regex] [GAME_FOLDER_CONFIG] [RUNS n] [LOG regex...]
#                     [NO_LOG regex...] [FILES path...] [ENV NAME=VALUE...]
#                     [STDOUT regex...] [COUNT "<log|stdout|path> <n> <regex>"...]
#                     [WORK] [SETTINGS key=value...] [FILE_SIZES "<path> <bytes>"...]
#                     [CONFIG line...] [SAME_LINES regex] [ORDERED] [LOUD "<path> <frames> <level>"...]
#                     [RUN_ENV "<run> NAME=VALUE"...] [RUN_CONFIG "<run> line"...]
#                     [DIFFER_LINES regex] [DISTINCT "<n> <regex>"...]
#                     [PROBE "<png path> x y w h r g b [tol [min [max]]]"...] [ARGS arg...])
#
# Every run must exit with EXIT (default 0) and, unless NO_RESULT or UNTIL is given, log
# "DEMO RESULT n passed, 0 failed" with n > 0; no scene may log a FAIL line. FILES are relative
# to the run's user directory. UNTIL ends the run successfully as soon as the log matches.
# TEST names a second row for the same scene; GAME_FOLDER_CONFIG chooses the scene through the
# game folder's Data/demo.cfg instead of the save folder's. RUNS runs the scene n times in one user
# directory, each run checked; LOG patterns may match in any of the runs' logs. STDOUT patterns
# must match the (last) run's standard output. COUNT wants exactly n lines matching regex in the
# log, the standard output or a file of the user directory.
# The runtime runs in its user directory; WORK creates work/ there. SETTINGS go into
# config/settings.json as a JSON object (values in JSON: true, 3, "text"); other keys keep their
# defaults. FILE_SIZES wants the file of the user directory to hold exactly that many bytes.
# CONFIG lines follow the scene line in demo.cfg. SAME_LINES wants the log lines matching regex
# present and equal in every run; ORDERED wants the LOG patterns in the given order. LOUD wants at
# least that many 16-bit stereo frames with a sample beyond +-level in the file (a disk capture).
# RUN_ENV "<run> NAME=VALUE" and RUN_CONFIG "<run> line" apply to that run alone; DIFFER_LINES
# wants the log lines matching regex to differ between the first and the last run; DISTINCT
# "<n> <regex>" wants at least n different texts matching regex in the (last) run's log.
# PROBE counts the pixels of a region (row 0 on top) within tol (default 2) of r g b and wants
# min to max of them (default: all), through bin/quelmar_png_probe. ARGS go on the runtime's
# command line.

# Scenes whose runtime handlers have not landed yet, with the reason. Their tests are registered
# disabled: they are reported as not run, never as passed. Remove a row when its handlers land.
set(QUELMAR_E2E_SKIPPED)

#                 scene          expectations
quelmar_e2e_scene(boot           LOG "imports [0-9]+ slots wired to stubs"
                                     "\\[hle\\] shutting down cleanly at frame 0 \\(room=boot\\)$")
quelmar_e2e_scene(layout)
quelmar_e2e_scene(layout         TEST layout-from-game-folder GAME_FOLDER_CONFIG)
quelmar_e2e_scene(memory)
quelmar_e2e_scene(threads)
quelmar_e2e_scene(clib           LOG "^clib puts line$"
                                     "^clib printf 42 text 2\\.50 Z\\|   ab\\|cd   \\|$"
                                     "^clib fprintf 7$" "^clib ten 1 2 3 4 5 6 7 8 9 10$"
                                     "shutting down cleanly at frame [0-9]+ \\(room=rClibRoom\\)")
quelmar_e2e_scene(files          LOG "\\[fios\\] first write open \".*/note\\.txt\" flags=0x2 mode \"r\\+b\""
                                 NO_LOG "\\[fios\\] fopen ")
quelmar_e2e_scene(files          TEST files-verbose ENV QUELMAR_VERBOSE=1
                                 LOG "\\[fios\\] fopen \".*/Data/fonts/fMenu\\.csv\" mode \"rb\" -> 0x[0-9a-f]+$"
                                     "\\[fios\\] fopen \".*/Data/none\\.bin\" mode \"rb\" -> \\(nil\\)$")
quelmar_e2e_scene(save           RUNS 2 LOG "DEMO save first-run ok" "DEMO save second-run ok"
                                 FILES saves/QUELMARSAVE/progress.dat saves/QUELMARSAVE/journal.txt)
quelmar_e2e_scene(crash-null     EXIT 5 NO_RESULT FILES logs/crash.log
                                 LOG "Code: 0xc0000005 at [0-9A-F]{16} \\(\\?\\+0x[0-9a-f]+\\)"
                                     "^Access: WRITE at 0x0$"
                                     "Last HLE slot: 119 \\(sceKernelUsleep\\) from \\+0x"
                                     "^Frame: 0 \\| Room: rCrashNull$")
quelmar_e2e_scene(crash-div      EXIT 5 NO_RESULT FILES logs/crash.log
                                 LOG "Code: 0xc0000094 at " NO_LOG "^Access:")
quelmar_e2e_scene(crash-worker   EXIT 5 NO_RESULT FILES logs/crash.log
                                 LOG "^Access: WRITE at 0x0$"
                                     "Last HLE slot: 4294967295 \\(\\?\\) from \\+0xfffffffff0000000")
quelmar_e2e_scene(hang           ENV QUELMAR_WATCHDOG=2000
                                 UNTIL "\\[watchdog\\] no progress, parked at \\| rip=\\+0x[0-9a-f]+ \\(last slot 119 from \\+0x[0-9a-f]+\\)")
quelmar_e2e_scene(pm4            FRAMES 300 ENV QUELMAR_UNCAPPED=1
                                 LOG "\\[window\\] created pid=[0-9]+ window=0x[0-9a-f]+$"
                                     "\\[gnm\\] frame 300 \\(room=rPm4\\): 3 draws, [0-9]+ writes, [0-9]+ errors \\| \\[audio\\] mixed=0 voices=0 peak=0\\.0000$"
                                     "\\[hle\\] shutting down cleanly at frame 300 \\(room=rPm4\\)$"
                                 STDOUT "^\\[videoout\\] open 1920x1080 handle=1$"
                                        "^\\[videoout\\] buffer attribute 1920x1080 fmt=0x80000000 tiling=0x0 pitch=1920$"
                                        "^\\[videoout\\] buffer 6  addr=0x[0-9a-f]+ 1920x1080 pitch=1920 fmt=0x80000000 tiling=0x0$"
                                        "^\\[videoout\\] buffer 7  addr=0x"
                                        "^\\[pm4\\] write of 2 dwords to unmapped 0x1000$"
                                        "^\\[pm4\\] WAIT_REG_MEM at \\+0x0 timed out: \\[0x1000\\] = 0xffffffff, want 0x00000001 mask 0xffffffff func 3$"
                                        "^\\[pm4\\] indirect buffers nested too deep at 0x[0-9a-f]+$"
                                        "^\\[pm4\\] buffer 0x1000 size=0x40 is not mapped$"
                                        "^\\[pm4\\] register 0x1000 outside space 1$"
                                        "^\\[pm4\\] packet at \\+0x14 runs past the buffer$"
                                        "^\\[pm4\\] unhandled op 0x99 at \\+0x0, n=1: 00000000$"
                                 COUNT "stdout 1 unhandled op 0x99"
                                       "stdout 2 ^\\[videoout\\] buffer [0-9]  addr="
                                       "log 1 \\[window\\] created")
quelmar_e2e_scene(pm4            TEST pm4-nodisplay FRAMES 60
                                 ENV QUELMAR_UNCAPPED=1 SDL_VIDEODRIVER=nosuchdriver
                                 LOG "\\[WARN \\] \\[window\\] creation failed: .+"
                                     "\\[hle\\] shutting down cleanly at frame 60 \\(room=rPm4\\)$"
                                 NO_LOG "\\[window\\] created")
# Pads: "DEMO pad frame=F h=H ..." is printed whenever handle H's reading changes.
quelmar_e2e_scene(pad            FRAMES 120
                                 COUNT "log 1 DEMO pad frame=0 h=1 buttons=0x0000 sticks=128,128,128,128$"
                                       "log 1 DEMO pad frame=0 h=2 buttons=0x0000 sticks=128,128,128,128$"
                                       "log 2 DEMO pad frame="
                                 NO_LOG "virtual pad")
quelmar_e2e_scene(pad            TEST pad-autopress FRAMES 120
                                 ENV QUELMAR_AUTOPRESS=10:16 QUELMAR_AUTOPRESS_P2=20:0x4000:2
                                 LOG "DEMO pad frame=10 h=1 buttons=0x0010 "
                                     "DEMO pad frame=16 h=1 buttons=0x0000 "
                                     "DEMO pad frame=20 h=2 buttons=0x4000 "
                                     "DEMO pad frame=22 h=2 buttons=0x0000 "
                                 COUNT "log 6 DEMO pad frame=")
quelmar_e2e_scene(pad            TEST pad-keys FRAMES 120
                                 ENV "QUELMAR_TEST_INPUT=5:focus,10:hold:w:3,20:key:e,30:hold:i:2,40:blur,41:hold:space:3"
                                 LOG "DEMO pad frame=10 h=1 buttons=0x0010 "
                                     "DEMO pad frame=13 h=1 buttons=0x0000 "
                                     "DEMO pad frame=20 h=1 buttons=0x1000 "
                                     "DEMO pad frame=21 h=1 buttons=0x0000 "
                                     "DEMO pad frame=30 h=2 buttons=0x0010 "
                                     "DEMO pad frame=32 h=2 buttons=0x0000 "
                                 COUNT "log 8 DEMO pad frame=")
quelmar_e2e_scene(pad            TEST pad-controllers FRAMES 120
                                 ENV "QUELMAR_TEST_INPUT=30:padhold:a:2,40:axis:lefty:-32768,41:axis:lefty:0,50:axis:lefttrigger:8319,52:axis:lefttrigger:8320@1"
                                 LOG "DEMO pad frame=0 h=1 buttons=0x0000 sticks=128,127,128,127$"
                                     "DEMO pad frame=0 h=2 buttons=0x0000 sticks=128,127,128,127$"
                                     "DEMO pad frame=30 h=1 buttons=0x4000 sticks=128,127,128,127$"
                                     "DEMO pad frame=32 h=1 buttons=0x0000 sticks=128,127,128,127$"
                                     "DEMO pad frame=40 h=1 buttons=0x0000 sticks=128,0,128,127$"
                                     "DEMO pad frame=41 h=1 buttons=0x0000 sticks=128,127,128,127$"
                                     "DEMO pad frame=52 h=2 buttons=0x0100 sticks=128,127,128,127$"
                                 COUNT "log 7 DEMO pad frame="
                                       "log 1 \\[input\\] virtual pad 0 rumble low=65535 high=32896$"
                                       "log 1 \\[input\\] virtual pad 1 rumble low=2570 high=5140$"
                                       "log 1 \\[input\\] virtual pad 0 rumble low=0 high=0$"
                                       "log 1 \\[input\\] virtual pad 1 rumble low=0 high=0$")
# With the QA switch only the autopress scripts reach the title, whatever the devices do.
quelmar_e2e_scene(pad            TEST pad-qa-unfocused FRAMES 120
                                 ENV QUELMAR_QA_UNFOCUSED=1 QUELMAR_AUTOPRESS=10:16
                                     QUELMAR_AUTOPRESS_P2=20:0x4000:2 "QUELMAR_TEST_INPUT=5:focus,10:hold:w:3,20:key:e,30:hold:i:2,40:blur,41:hold:space:3,30:padhold:a:2,40:axis:lefty:-32768,41:axis:lefty:0,50:axis:lefttrigger:8319,52:axis:lefttrigger:8320@1"
                                 LOG "DEMO pad frame=0 h=1 buttons=0x0000 sticks=128,128,128,128$"
                                     "DEMO pad frame=10 h=1 buttons=0x0010 "
                                     "DEMO pad frame=20 h=2 buttons=0x4000 "
                                 COUNT "log 6 DEMO pad frame=")
quelmar_e2e_scene(pad            TEST pad-hotkeys FRAMES 60
                                 ENV "QUELMAR_TEST_INPUT=10:focus,20:key:F3,30:key:alt+return"
                                 COUNT "config/settings.json 1 \"showNetStats\": true,$"
                                       "config/settings.json 1 \"displayMode\": 1,$")
# The overlay menu's runs A to E: each a fresh user directory with a 960 x 680 window on the game.
# A: --settings opens the options; keys change a setting on each page (the shot shows the audio
# page's red "Muted"), K remaps P1 Jump onto P2 Down's key, F3 shows the connection HUD, a click
# picks the HUD tab and one at 80 % of "HUD Size" lowers it, and the HUD page's last row quits.
quelmar_e2e_scene(game           TEST overlay-run-a FRAMES 900 NO_RESULT WORK TIMEOUT 120 ARGS --settings
                                 SETTINGS displayWidth=960 displayHeight=680
                                 ENV "QUELMAR_TEST_INPUT=20:key:Down,24:key:Right,28:key:Tab,32:key:Tab,36:key:Left,40:key:Left,44:key:Left,48:key:Down,52:key:Down,56:key:Down,60:key:Return,64:shot,68:key:Tab,72:key:Down,76:key:Down,80:key:Down,84:key:Down,88:key:Down,92:key:Down,96:key:Down,100:key:Return,104:key:K,108:dump,112:key:F3,116:click:850:195,120:click:749:440,124:key:Down,128:key:Down,132:key:Down,136:key:Down,140:key:Down,144:key:Down,148:key:Down,152:key:Down,156:key:Return"
                                 LOG "\\[test-input\\] frame=[0-9]+ overlay=[0-9]+ open=1 page=3 item=7 confirm=0 hint=CONFLICT: P1 Jump & P2 Down both bound to \\[K\\]!$"
                                     "\\[test-input\\] row 7: P1 Jump / Confirm \\| K$"
                                     "\\[hle\\] shutting down cleanly at frame [1-8]?[0-9]{1,2} "
                                 COUNT "config/settings.json 1 \"renderScale\": 1.25,$"
                                       "config/settings.json 1 \"qualityPreset\": 4,$"
                                       "config/settings.json 1 \"masterVolume\": 0.85,$"
                                       "config/settings.json 1 \"mute\": true,$"
                                       "config/settings.json 1 \"p1_jump\": 75,$"
                                       "config/settings.json 1 \"showNetStats\": true,$"
                                       "config/settings.json 1 \"netHudScale\": 75,$"
                                 PROBE "work/input_64.png 700 327 216 32 238 82 83 4 20 6912"
                                       "work/input_64.png 700 327 216 32 72 214 122 4 0 0")
# B: the controller opens the menu by Back+Start while A is held (A does not act), RB goes to the
# display page, the mode becomes Borderless and is applied; the shot shows the confirmation box,
# B reverts to the window. The display lines come at the next present, so they are counted, not
# ordered against the dumps.
quelmar_e2e_scene(game           TEST overlay-run-b FRAMES 900 NO_RESULT WORK TIMEOUT 120 ORDERED
                                 SETTINGS displayWidth=960 displayHeight=680
                                 ENV QUELMAR_UNCAPPED=1
                                     "QUELMAR_TEST_INPUT=10:padhold:a:20,20:pad:back+start,24:pad:rightshoulder,28:pad:dpright,32:pad:dpdown,36:pad:dpdown,40:pad:dpdown,44:pad:dpdown,48:pad:a,52:shot,56:dump,60:pad:b,64:dump"
                                 LOG "\\[test-input\\] frame=[0-9]+ overlay=[0-9]+ open=1 page=1 item=4 confirm=1 "
                                     "\\[test-input\\] frame=[0-9]+ overlay=[0-9]+ open=1 page=1 item=4 confirm=0 "
                                 COUNT "log 1 \\[display\\] applied Borderless Windowed 1024x768 on monitor #0$"
                                       "log 2 \\[display\\] applied Windowed 960x680 on monitor #0$"
                                       "config/settings.json 1 \"qualityPreset\": 2,$"
                                       "config/settings.json 1 \"displayMode\": 0,$"
                                 PROBE "work/input_52.png 312 284 400 200 15 27 43 4 5000 80000")
# C: the FPS panel and frame graph over a fight; F1 opens the menu, which holds the fight paused
# (both dumps at one guest frame; the game's clock skips the seconds held, so no step of 4 s or
# more shows, which a loaded machine does not reach either) and hides the picture and read-outs.
# Paced: uncapped, presents are skipped and the frame-90 shot could land after the F1.
quelmar_e2e_scene(game           TEST overlay-run-c FRAMES 900 NO_RESULT WORK TIMEOUT 150 CONFIG start=rCastle
                                 SETTINGS showFps=true showFrameGraph=true displayWidth=960
                                          displayHeight=680
                                 ENV "QUELMAR_TEST_INPUT=90:shot,100:key:F1,o150:dump,o400:dump,o400:shot,o420:key:F1"
                                 LOG "\\[test-input\\] frame=100 overlay=150 open=1 "
                                     "\\[test-input\\] frame=100 overlay=400 open=1 "
                                     "\\[hle\\] shutting down cleanly at frame 900 "
                                 NO_LOG "step-max-us=([4-9][0-9]{6}|[0-9]{8,})"
                                 PROBE "work/input_90.png 12 12 100 1 74 82 110 4"
                                       "work/input_90.png 12 34 248 1 74 82 110 4"
                                       "work/input_90.png 14 38 240 38 72,248,238 214,206,82 122,52,83 4 100 9120"
                                       "work/input_90.png 0 0 960 680 112 72 136 4 1000 652800"
                                       "work/input_o400.png 0 0 960 680 112 72 136 4 0 0")
# D: the game's own ONLINE entry (by autopress) opens the online options; the player name is
# retyped, the region, input delay mode and delay changed, and Esc leaves.
quelmar_e2e_scene(game           TEST overlay-run-d FRAMES 900 NO_RESULT TIMEOUT 120
                                 SETTINGS displayWidth=960 displayHeight=680
                                 ENV QUELMAR_AUTOPRESS=30:0x4000,60:0x4000,90:0x4000,120:0x40,150:0x4000
                                     "QUELMAR_TEST_INPUT=200:dump,204:key:Return,208:key:Backspace,212:key:Backspace,216:key:Backspace,220:key:Backspace,224:key:Backspace,228:key:Backspace,232:text:Ana,236:key:Return,240:key:Down,244:key:Right,248:key:Down,252:key:Return,256:key:Right,260:dump,264:key:Escape"
                                 LOG "Created room rShowLobbies"
                                     "\\[test-input\\] frame=200 overlay=[0-9]+ open=1 page=4 "
                                     "\\[test-input\\] row 0: Player Name \\| Fencer$"
                                     "\\[test-input\\] row 0: Player Name \\| Ana$"
                                     "\\[test-input\\] row 1: Preferred Region \\| us-west$"
                                     "\\[test-input\\] row 2: Input Delay \\(A: Auto / Manual\\) \\| Manual: 3 frames$"
                                     "\\[test-input\\] row 4: BACK TO OPTIONS \\| Save & Return$"
                                 COUNT "config/settings.json 1 \"playerName\": \"Ana\",$"
                                       "config/settings.json 1 \"region\": \"us-west\",$"
                                       "config/settings.json 1 \"autoInputDelay\": false,$"
                                       "config/settings.json 1 \"inputDelayFrames\": 3,$")
quelmar_e2e_scene(game           TEST overlay-run-d-online ARGS --online
                                 SETTINGS displayWidth=960 displayHeight=680
                                 ENV QUELMAR_TEST_INPUT=20:dump
                                 UNTIL "\\[test-input\\] frame=20 overlay=[0-9]+ open=1 page=6 item=0 confirm=0 hint=Online play is not available in this build\\.$")
# E: as B up to the apply, then F1 closes the menu: the display reverts by itself after 15 s on
# the real clock.
quelmar_e2e_scene(game           TEST overlay-run-e FRAMES 1500 NO_RESULT TIMEOUT 180 ORDERED
                                 SETTINGS displayWidth=960 displayHeight=680
                                 ENV "QUELMAR_TEST_INPUT=10:padhold:a:20,20:pad:back+start,24:pad:rightshoulder,28:pad:dpright,32:pad:dpdown,36:pad:dpdown,40:pad:dpdown,44:pad:dpdown,48:pad:a,52:key:F1"
                                 LOG "\\[display\\] applied Borderless Windowed 1024x768 on monitor #0$"
                                     "\\[display\\] applied Windowed 960x680 on monitor #0$"
                                 COUNT "config/settings.json 1 \"displayMode\": 0,$")
# F1 opens the menu over the game and F1 closes it: the menu's backdrop fills the window (its
# ground band at the bottom), and once closed the letterbox bars are black again.
quelmar_e2e_scene(game           TEST overlay-menu-shots FRAMES 45 NO_RESULT WORK
                                 SETTINGS displayWidth=960 displayHeight=680 presentationFpsLimit=0
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=25,40
                                     "QUELMAR_TEST_INPUT=5:focus,20:key:F1,30:key:F1"
                                 PROBE "work/shot_25.png 0 662 960 4 171 144 18"
                                       "work/shot_40.png 0 0 960 70 0 0 0"
                                       "work/shot_40.png 0 610 960 70 0 0 0"
                                       "work/shot_40.png 400 250 160 100 24 24 64")
quelmar_e2e_scene(pad            TEST pad-test-input FRAMES 10
                                 ENV "QUELMAR_TEST_INPUT=1:focus,9:bad,3:pad:a@1"
                                 LOG "\\[WARN \\] \\[input\\] QUELMAR_TEST_INPUT: cannot read '9:bad'$"
                                     "\\[input\\] Quelmar test pad is Controller 2$")
quelmar_e2e_scene(reset          FRAMES 100 ENV QUELMAR_UNCAPPED=1
                                 LOG "DEMO reset boot=1$"
                                     "\\[hle\\] shutting down cleanly at frame 100 \\(room=rCastle\\)$"
                                 NO_LOG "\\[guest-reset\\]")
quelmar_e2e_scene(reset          TEST reset-once FRAMES 100
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=60
                                 LOG "\\[guest-reset\\] test reset requested at frame 60 \\(0 left\\)$"
                                     "\\[guest-reset\\] completed in process pid=[0-9]+ window=0x[0-9a-f]+$"
                                     "DEMO reset boot=2$"
                                     "\\[hle\\] shutting down cleanly at frame 100 \\(room=boot\\)$"
                                 NO_LOG "DEMO reset boot=3")
quelmar_e2e_scene(reset          TEST reset-four FRAMES 100
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=60:4
                                 LOG "DEMO reset boot=5$"
                                 NO_LOG "DEMO reset boot=6"
                                 COUNT "log 4 \\[guest-reset\\] completed in process pid="
                                       "stdout 1 \\[hle +90\\] sceNpGetNpId from")
quelmar_e2e_scene(reset          TEST reset-seeded FRAMES 100
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=60:1:0x2468ACE0
                                 LOG "\\[netplay\\] original match-start event: synchronized native PRNG seed=2468ace0$"
                                     "DEMO reset seeded-clock ok")
quelmar_e2e_scene(reset          TEST reset-unreadable FRAMES 20
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=sixty
                                 COUNT "log 1 \\[WARN \\] \\[guest-reset\\] QUELMAR_RESET_AT_FRAME ignored: "
                                 NO_LOG "\\[guest-reset\\] (test reset|completed)")
quelmar_e2e_scene(stuck          TEST stuck-reset EXIT 1 NO_RESULT
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=30
                                 LOG "\\[ERROR\\] \\[guest-reset\\] worker did not quiesce$"
                                 NO_LOG "\\[guest-reset\\] completed"
                                 COUNT "saves/SAVEDATA00/stuck.txt 1 persist-me")
quelmar_e2e_scene(stuck          TEST stuck-shutdown FRAMES 30 NO_RESULT ENV QUELMAR_UNCAPPED=1
                                 LOG "\\[WARN \\] \\[hle\\] guest worker did not stop before process exit$"
                                 COUNT "saves/SAVEDATA00/stuck.txt 1 persist-me")
quelmar_e2e_scene(audio          FRAMES 60 LOG "DEMO audio atrac9-voice-swapped ok" "DEMO audio grain-8192 ok"
                                 FILES saves/SAVEDATA00/audio-expected.raw)
quelmar_e2e_scene(audio          TEST audio-reset FRAMES 150 ENV QUELMAR_RESET_AT_FRAME=120
                                 LOG "\\[guest-reset\\] completed in process pid=[0-9]+ window="
                                     "\\[hle\\] shutting down cleanly at frame 150 "
                                 COUNT "log 2 DEMO audio system-handle ok"
                                       "log 2 DEMO audio sixteenth-open ok"
                                       "log 2 DEMO RESULT [1-9][0-9]* passed, 0 failed")
quelmar_e2e_scene(effects        FRAMES 10
                                 COUNT "log 1 \\[visual-effects\\] room transitions=off screen flashes=off$")
quelmar_e2e_scene(effects-on     FRAMES 10 SETTINGS showRoomTransitions=true showScreenFlashes=true
                                 NO_LOG "\\[visual-effects\\]")
quelmar_e2e_scene(effects-foreign FRAMES 10
                                  COUNT "log 1 \\[WARN \\] \\[visual-effects\\] unsupported guest render event. leaving it intact$"
                                        "log 1 \\[visual-effects\\] room transitions=off screen flashes=off$")
quelmar_e2e_scene(effects-unpatchable FRAMES 10 NO_LOG "\\[visual-effects\\]")
quelmar_e2e_scene(decode         FRAMES 3 WORK ENV QUELMAR_VERBOSE=1
                                 STDOUT "^\\[gnm\\] first frame: 3 draws, 0 memory writes, 0 errors$"
                                        "^\\[draw\\] indexed count=6 type=0 base=0x[0-9a-f]+ prim="
                                        "^\\[draw\\] V# pos    base=0x[0-9a-f]+ stride=16 "
                                        "^\\[draw\\] V# color  base=0x[0-9a-f]+ stride=16 "
                                        "^\\[draw\\] V# uv     base=0x[0-9a-f]+ stride=8 "
                                        "^\\[draw\\]   first vertex: -1\\.0000 -1\\.0000 0\\.0000 \\|"
                                        "^\\[draw\\] matrix @0x[0-9a-f]+ stride=0 num=0$"
                                        "^\\[draw\\]   row3 =   0\\.000000   0\\.000000   0\\.000000   1\\.000000$"
                                        "-> 0x[0-9a-f]+ 4x4 df=10 nf=0 tile=0 type=9$"
                                        "^\\[draw\\] tex bytes: 00 00 00 ff 10 10 10 ff"
                                        "^\\[draw\\] viewport 960\\.0 960\\.0 -540\\.0 540\\.0 0\\.500 0\\.500  rt=0x0$"
                                        "^\\[dcb\\] frame 1 changed -> [0-9a-f]{16} \\([0-9]+ bytes\\)$"
                                        "^\\[gnm\\] draw1 kind=2 pos=\\+0x"
                                        "^\\[gnm\\]   sh\\[0x20c\\] = 40100009  -> 0x4010000900$"
                                 COUNT "work/draw0_regs.txt 1 ^\\[context\\]$"
                                       "work/draw0_regs.txt 1 ^  048 = 40100010$"
                                       "stdout 0 \\[dcb\\] frame [23] ")
quelmar_e2e_scene(decode         TEST decode-arena FRAMES 3 WORK
                                 ENV QUELMAR_VERBOSE=1 QUELMAR_DUMP_ARENA=1
                                 STDOUT "^\\[gnm\\] dumped guest arena to work/guest768\\.bin$"
                                 FILE_SIZES "work/guest768.bin 805306368")
# Each boot after a reset plays its autopress script again from frame 0.
quelmar_e2e_scene(pad            TEST pad-reset FRAMES 120
                                 ENV QUELMAR_AUTOPRESS=10:16 QUELMAR_RESET_AT_FRAME=60
                                 LOG "\\[guest-reset\\] completed in process"
                                 COUNT "log 2 DEMO pad frame=10 h=1 buttons=0x0010 ")
quelmar_e2e_scene(pace)
quelmar_e2e_scene(pm4            TEST display-borderless FRAMES 60 ENV QUELMAR_UNCAPPED=1
                                 SETTINGS displayMode=1
                                 LOG "\\[display\\] applied Borderless Windowed 1024x768 on monitor #0$")
quelmar_e2e_scene(game           TEST game-logos FRAMES 130 NO_RESULT ENV QUELMAR_UNCAPPED=1
                                 LOG "^Created room rLogos$" "^DEMO game frame=120 state=[0-9a-f]{8}$"
                                     "\\[hle\\] shutting down cleanly at frame 130 \\(room=rLogos\\)$"
                                 NO_LOG "DEMO menu armed" "^match start")
quelmar_e2e_scene(game           TEST game-fight-repeats FRAMES 130 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 CONFIG start=rWilds
                                 SAME_LINES "^DEMO game frame=[0-9]+ state="
                                 LOG "^Created room rWilds$" "^match start$"
                                     "\\[hle\\] shutting down cleanly at frame 130 \\(room=rWilds\\)$"
                                 FILES saves/QUELMARSAVE)
quelmar_e2e_scene(game           TEST game-seeded-repeats FRAMES 130 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_RESET_AT_FRAME=5:1:0x13572468
                                 CONFIG start=rCastle GAME_FOLDER_CONFIG
                                 SAME_LINES "^DEMO game frame=[0-9]+ state="
                                 LOG "\\[guest-reset\\] completed in process"
                                     "\\[hle\\] shutting down cleanly at frame [0-9]+ \\(room=rCastle\\)$")
# Through the menus into a fight by the autopress script; game-ko then walks player 1 into player 2
# and attacks every 12 frames until the knock-out.
quelmar_e2e_scene(game           FRAMES 200 NO_RESULT ORDERED
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_AUTOPRESS=30:0x4000,60:0x4000,90:0x4000,120:0x4000,150:0x40,180:0x4000
                                 LOG "^Created room rLogos$" "^DEMO menu armed " "^DEMO menu select=2 "
                                     "^DEMO versus local " "^Created room rLevelSelect$"
                                     "^Created room rWilds$" "^match start$"
                                 NO_LOG "DEMO game (art-missing|sound-bank|submit=)")
quelmar_e2e_scene(game           TEST game-ko FRAMES 600 NO_RESULT
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_AUTOPRESS=30:0x4000,60:0x4000,90:0x4000,120:0x4000,150:0x40,180:0x4000,190:0x20:400,300:0x8000,312:0x8000,324:0x8000,336:0x8000,348:0x8000,360:0x8000,372:0x8000,384:0x8000,396:0x8000,408:0x8000,420:0x8000,432:0x8000,444:0x8000,456:0x8000,468:0x8000,480:0x8000,492:0x8000,504:0x8000,516:0x8000,528:0x8000,540:0x8000
                                 LOG "^DEMO game winner=1 frame=[0-9]+$"
                                 FILES saves/QUELMARSAVE/records.dat)
quelmar_e2e_scene(game           TEST game-runs FRAMES 600 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_AUTOPRESS=30:0x4000,60:0x4000,90:0x4000,120:0x4000,150:0x40,180:0x4000,190:0x20:400,300:0x8000,312:0x8000,324:0x8000,336:0x8000,348:0x8000,360:0x8000,372:0x8000,384:0x8000,396:0x8000,408:0x8000,420:0x8000,432:0x8000,444:0x8000,456:0x8000,468:0x8000,480:0x8000,492:0x8000,504:0x8000,516:0x8000,528:0x8000,540:0x8000
                                 SAME_LINES "^DEMO game frame=[0-9]+ state="
                                 DISTINCT "3 state=[0-9a-f]{8}")
# What the state lines follow: another input, another match seed, and desync=F from fight frame F.
quelmar_e2e_scene(game           TEST game-runs-other-input FRAMES 70 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 CONFIG start=rWilds
                                 RUN_ENV "2 QUELMAR_AUTOPRESS_P2=20:0x80:30"
                                 DIFFER_LINES "^DEMO game frame=60 state=")
quelmar_e2e_scene(game           TEST game-seeds-differ FRAMES 70 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 CONFIG start=rCastle GAME_FOLDER_CONFIG
                                 RUN_ENV "1 QUELMAR_RESET_AT_FRAME=5:1:0x13572468"
                                         "2 QUELMAR_RESET_AT_FRAME=5:1:0x2468ACE0"
                                 DIFFER_LINES "^DEMO game frame=60 state=")
quelmar_e2e_scene(game           TEST game-desync FRAMES 130 NO_RESULT RUNS 2
                                 ENV QUELMAR_UNCAPPED=1 CONFIG start=rWilds
                                 RUN_CONFIG "2 desync=100"
                                 SAME_LINES "^DEMO game frame=60 state="
                                 DIFFER_LINES "^DEMO game frame=120 state=")
# A fight frame as the draw decoder sees it: the fill, then sky, sprites and text, each one
# indexed draw into the picture in direct memory; the last is the font sheet's.
quelmar_e2e_scene(game           TEST game-draws FRAMES 2 NO_RESULT WORK
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_VERBOSE=1 CONFIG start=rWilds
                                 STDOUT "^\\[gnm\\] first frame: 4 draws, 1 memory writes, 0 errors$"
                                        "^\\[draw\\] V# uv     base=0x[0-9a-f]+ stride=8 "
                                        "^\\[draw\\]   row3 =  -1\\.000000   1\\.000000   0\\.000000   1\\.000000$"
                                        "-> 0x40[0-9a-f]{8} 128x48 df=10 nf=0 tile=0 type=9$"
                                        "^\\[draw\\] viewport 960\\.0 960\\.0 -540\\.0 540\\.0 0\\.500 0\\.500  rt=0x40[0-9a-f]{8}$")
# The game's pictures in a 960 x 540 window: the band of picture rows 160-340 holds only the room
# colour, on the logo and in a fight; each fighter's body colour shows in its own half alone.
quelmar_e2e_scene(game           TEST game-shots FRAMES 205 NO_RESULT WORK
                                 SETTINGS displayWidth=960 displayHeight=540 presentationFpsLimit=0
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=20,200
                                     QUELMAR_AUTOPRESS=30:0x4000,60:0x4000,90:0x4000,120:0x4000,150:0x40,180:0x4000
                                 LOG "Created room rWilds" "match start"
                                 PROBE "work/shot_20.png 0 80 960 90 24 24 64"
                                       "work/shot_200.png 0 80 960 90 48 128 56"
                                       "work/shot_200.png 0 0 480 540 40 110 230 2 500 259200"
                                       "work/shot_200.png 480 0 480 540 40 110 230 2 0 0"
                                       "work/shot_200.png 480 0 480 540 220 50 50 2 500 259200"
                                       "work/shot_200.png 0 0 480 540 220 50 50 2 0 0")
# The game's music from the logo on, through SDL's disk driver at the real pace.
quelmar_e2e_scene(game           TEST game-audio FRAMES 310 NO_RESULT
                                 ENV SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=cap.raw
                                 LOG "\\[gnm\\] frame 300 \\(room=rLogos\\): .* voices=([2-9]|[1-9][0-9]+) peak=([1-9]|0\\.[0-9]*[1-9])"
                                 LOUD "cap.raw 24000 256")

# The gfx picture shown 1:1 in a 960 x 540 window: "x y w h r g b" of each cell's expected colour
# (40 x 40 at the centre, 20 x 20 in the centre of each part of the split cells).
set(gfx_cells "160 47 40 40 255 0 0" "280 47 40 40 0 255 0" "400 47 40 40 0 0 255"
              "560 23 20 20 0 255 0" "500 91 20 20 0 0 255" "560 91 20 20 255 255 255"
              "640 47 40 40 128 128 128" "760 47 40 40 255 0 0" "880 47 40 40 0 0 255"
              "40 182 40 40 255 128 128" "160 182 40 40 32 255 96"
              "260 158 20 20 255 0 255" "320 226 20 20 32 64 96"
              "380 192 20 20 0 0 255" "440 192 20 20 32 64 96" "520 182 40 40 255 255 0"
              "650 158 20 20 0 255 0" "650 226 20 20 255 0 255" "760 182 40 40 128 128 0"
              "880 182 40 40 32 64 96" "40 317 40 40 0 255 255" "160 317 40 40 32 64 96")
set(gfx_probes "work/shot_2.png 500 23 20 20 255 0 0" "work/shot_5.png 500 23 20 20 0 0 0")
foreach(shot 2 5)
  foreach(cell IN LISTS gfx_cells)
    list(APPEND gfx_probes "work/shot_${shot}.png ${cell}")
  endforeach()
endforeach()
set(gfx_settings displayWidth=960 displayHeight=540 presentationFpsLimit=0)
set(gfx_env QUELMAR_UNCAPPED=1 QUELMAR_RENDER_PROFILE=1 QUELMAR_SCREENSHOT=2,5)
quelmar_e2e_scene(gfx            FRAMES 8 SETTINGS ${gfx_settings} renderScale=0.5 ENV ${gfx_env}
                                 LOG "\\[gl\\] internal master RT resized to 960x540$"
                                     "\\[gl\\] saved work/shot_2.png$"
                                 PROBE ${gfx_probes}
                                 COUNT "log 16 \\[render-texture\\] unavailable"
                                       "logs/render.csv 1 ^frame,room,draws,vertices,uploads,geometry_ms,upload_ms,render_ms,textures,missing,feedback,master_reads,rt_creates$"
                                       "logs/render.csv 8 ."
                                       "logs/render.csv 1 ^3,[^,]*,10,40,1,"
                                       "logs/render.csv 1 ^4,[^,]*,10,40,10,"
                                       "logs/render.csv 1 ^1,.*,4,1,[0-9]+,3$"
                                       "logs/render.csv 4 ^[2567],.*,4,1,[0-9]+,0$")
quelmar_e2e_scene(gfx            TEST gfx-scale-2 FRAMES 7 SETTINGS ${gfx_settings} renderScale=2.0
                                 ENV ${gfx_env}
                                 LOG "\\[gl\\] internal master RT resized to 3840x2160$"
                                 PROBE ${gfx_probes})
quelmar_e2e_scene(gfx            TEST gfx-shot-list FRAMES 12 SETTINGS ${gfx_settings}
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=5,x,10 QUELMAR_D3D_DEBUG=1
                                 FILES work/shot_5.png
                                 LOG "\\[gl-debug\\] validation enabled$"
                                 NO_LOG "saved work/shot_10.png" "\\[gl-debug\\] id=")
quelmar_e2e_scene(gfx            TEST gfx-integer-scale FRAMES 7
                                 SETTINGS aspectMode=1 displayWidth=1000 displayHeight=700
                                          presentationFpsLimit=0
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=2
                                 PROBE "work/shot_2.png 0 0 1000 80 0 0 0"
                                       "work/shot_2.png 0 620 1000 80 0 0 0"
                                       "work/shot_2.png 0 80 20 540 0 0 0"
                                       "work/shot_2.png 980 80 20 540 0 0 0"
                                       "work/shot_2.png 180 127 40 40 255 0 0"
                                       "work/shot_2.png 20 80 960 540 0 0 0 2 0 0")
quelmar_e2e_scene(gfx            TEST gfx-window-default FRAMES 7 SETTINGS presentationFpsLimit=0
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=2
                                 LOG "\\[display\\] applied Windowed 1024x768 on monitor #0$"
                                     "\\[display\\] backbuffer resized 1024x768 buffers=2$"
                                 PROBE "work/shot_2.png 0 0 1024 96 0 0 0"
                                       "work/shot_2.png 0 672 1024 96 0 0 0"
                                       "work/shot_2.png 172 148 40 40 255 0 0")
quelmar_e2e_scene(gfx            TEST gfx-exclusive FRAMES 7
                                 SETTINGS displayMode=2 displayWidth=1024 displayHeight=768
                                          presentationFpsLimit=0
                                 ENV QUELMAR_UNCAPPED=1 QUELMAR_SCREENSHOT=2
                                 LOG "\\[display\\] entered Exclusive Fullscreen 1024x768 on monitor #0$"
                                     "\\[gl\\] saved work/shot_2.png$")
# Paced, without a presentation limit: the last picture is shown again while frames wait, so
# 120 frames make at least 240 presents. A small picture keeps frames well inside their period
# on a loaded machine, which leaves time for the repeats.
quelmar_e2e_scene(gfx            TEST gfx-extra-presents FRAMES 120
                                 SETTINGS presentationFpsLimit=0 vsync=0 renderScale=0.25
                                          displayWidth=640 displayHeight=360
                                 ENV QUELMAR_RENDER_PROFILE=1
                                 LOG "\\[presentation\\] count=240 elapsed_us=[0-9]+ limit=0$")
