# Six seconds of colour bars at 25 frames per second.
# Render:  avs2yuv samples/demo.avs -frames 1 /dev/null   (just the clip's report)
#          avs2yuv samples/demo.avs - | x264 --demuxer y4m -o demo.264 -
ColorBars(640, 480)
AssumeFPS(25)
Trim(0, 149)
