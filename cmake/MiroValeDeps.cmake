# Third-party libraries, each wrapped by the few files that include its headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# Keyboard layout and key posting on the X display.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 x11-xcb)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
# Screen capture: the X display's shared-memory images, image files and resizing.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
# PNG files are deflated with libdeflate: a third of zlib's time for files of the same size.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(LIBSWSCALE REQUIRED IMPORTED_TARGET libswscale)
# BMP files from other programs, RLE-compressed ones included.
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
find_package(GIF 5 REQUIRED)
# Recording: the encoder (FFmpeg), sound input (PulseAudio) and the display's refresh rate.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# Identifiers of the image library's entries.
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# Numbers as the user's locale writes them (platform/LocaleNumbers).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Drawing: strokes painted into images.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Tests only: a clipboard test waits to be told of the clipboard's new owner.
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
