#!/usr/bin/env python3
"""Writes every named image of the Tarvox window as an SVG file.

Run from anywhere:  python3 assets/tools/generate_svgs.py
It rewrites assets/svg/*.svg and assets/tarvox_assets.qrc. Both are committed,
so building the program does not need Python.

One flat design language for everything:
  * glyphs are white, 2 px round strokes or filled shapes on a 30 x 30 grid;
  * hover shows a soft white plate behind the glyph, pressed/active fills the
    plate with the highlight blue #0A7BFF;
  * the blue theme uses the navy family (#000C1F, #001333, #25334E, cyan
    #62D7FF), the dark theme the graphite family (#242425, #161618, #2E3034).
The SVG subset is what QtSvg renders (SVG Tiny 1.2): no filters, masks or
clip paths.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.dirname(HERE)
OUT = os.path.join(ASSETS, "svg")

ACCENT = "#0A7BFF"
ACCENT_LIGHT = "#4DA3FF"
ACCENT_DARK = "#0062D1"
CYAN = "#62D7FF"
WHITE = "#FFFFFF"
RED = "#FF3B30"
GOLD = "#FFC83D"
GOLD_EDGE = "#F0A81E"
PINK = "#FF4D6D"
FONT = 'font-family="Arial"'

THEMES = {
    "blue": dict(
        title="#000C1F", menu="#001333", entry="#25334E", line="#0E3A66",
        underline=CYAN, underline_op=0.7, panel_top="#04193D",
        panel_bottom="#000C1F", field="#0B2754", field_edge="#1C4C86",
        icon="#8FB3D9", header="#0A2545", glow=CYAN, tab_hover="#1A3A6B"),
    "black": dict(
        title="#242425", menu="#161618", entry="#2E3034", line="#2E3034",
        underline="#4F4F4F", underline_op=1.0, panel_top="#1E1E20",
        panel_bottom="#141416", field="#2E3034", field_edge="#44474D",
        icon="#A4A6AC", header="#2E3034", glow="#9B9B9B", tab_hover="#3A3C41"),
}

files = {}  # name -> svg text


def svg(name, w, h, body, defs=""):
    if name in files:
        sys.exit("duplicate image name: " + name)
    d = "<defs>%s</defs>" % defs if defs else ""
    files[name] = (
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
        'width="%s" height="%s" viewBox="0 0 %s %s">%s%s</svg>\n' % (w, h, w, h, d, body))


def fmt(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def stroke(c, w=2.0, op=1.0):
    o = "" if op >= 1 else ' stroke-opacity="%s"' % fmt(op)
    return ('fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round" '
            'stroke-linejoin="round"%s' % (c, fmt(w), o))


def fill(c, op=1.0):
    o = "" if op >= 1 else ' fill-opacity="%s"' % fmt(op)
    return 'fill="%s"%s' % (c, o)


def lin(id_, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join('<stop offset="%s" stop-color="%s" stop-opacity="%s"/>' % (fmt(o), c, fmt(a))
                for o, c, a in stops)
    return ('<linearGradient id="%s" x1="%s" y1="%s" x2="%s" y2="%s">%s</linearGradient>'
            % (id_, fmt(x1), fmt(y1), fmt(x2), fmt(y2), s))


def rad(id_, cx, cy, r, stops):
    s = "".join('<stop offset="%s" stop-color="%s" stop-opacity="%s"/>' % (fmt(o), c, fmt(a))
                for o, c, a in stops)
    return ('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s">'
            '%s</radialGradient>' % (id_, fmt(cx), fmt(cy), fmt(r), s))


def arc_arrow(cx, cy, r, a0, a1, c, w, head=3.0):
    """Circular arrow from angle a0 to a1 (degrees, clockwise on screen when a1 > a0)
    with an arrow head at the a1 end."""
    p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    p1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    sweep = 1 if a1 > a0 else 0
    large = 1 if abs(a1 - a0) > 180 else 0
    path = '<path d="M%s %s A%s %s 0 %d %d %s %s" %s/>' % (
        fmt(p0[0]), fmt(p0[1]), fmt(r), fmt(r), large, sweep, fmt(p1[0]), fmt(p1[1]), stroke(c, w))
    # Tangent direction at p1 (direction of travel).
    t = math.radians(a1)
    d = (-math.sin(t), math.cos(t)) if sweep else (math.sin(t), -math.cos(t))
    n = (math.cos(t), math.sin(t))
    tip = (p1[0] + d[0] * head * 0.9, p1[1] + d[1] * head * 0.9)
    b1 = (p1[0] + n[0] * head - d[0] * head * 0.5, p1[1] + n[1] * head - d[1] * head * 0.5)
    b2 = (p1[0] - n[0] * head - d[0] * head * 0.5, p1[1] - n[1] * head - d[1] * head * 0.5)
    tri = '<path d="M%s %s L%s %s L%s %s Z" %s stroke="%s" stroke-width="%s" stroke-linejoin="round"/>' % (
        fmt(tip[0]), fmt(tip[1]), fmt(b1[0]), fmt(b1[1]), fmt(b2[0]), fmt(b2[1]), fill(c), c, fmt(w * 0.6))
    return path + tri


def star_path(cx, cy, ro, ri, pts=5):
    d = []
    for i in range(pts * 2):
        a = math.radians(-90 + i * 180 / pts)
        r = ro if i % 2 == 0 else ri
        d.append("%s %s" % (fmt(cx + r * math.cos(a)), fmt(cy + r * math.sin(a))))
    return "M" + " L".join(d) + " Z"


# --------------------------------------------------------------------------
# Glyphs on a 30 x 30 grid, centre (15, 15), drawn in colour c.

def g_play(c):
    return '<path d="M12 9.2 L21.8 15 L12 20.8 Z" %s stroke="%s" stroke-width="1.6" stroke-linejoin="round"/>' % (fill(c), c)


def g_pause(c):
    return ('<rect x="10.3" y="9.3" width="3.6" height="11.4" rx="1.3" %s/>'
            '<rect x="16.1" y="9.3" width="3.6" height="11.4" rx="1.3" %s/>' % (fill(c), fill(c)))


def g_stop(c):
    return '<rect x="10" y="10" width="10" height="10" rx="2.2" %s/>' % fill(c)


def g_prev(c):
    return ('<rect x="9" y="9.8" width="2.4" height="10.4" rx="1.1" %s/>'
            '<path d="M21 10.2 L13.6 15 L21 19.8 Z" %s stroke="%s" stroke-width="1.5" stroke-linejoin="round"/>'
            % (fill(c), fill(c), c))


def g_next(c):
    return ('<rect x="18.6" y="9.8" width="2.4" height="10.4" rx="1.1" %s/>'
            '<path d="M9 10.2 L16.4 15 L9 19.8 Z" %s stroke="%s" stroke-width="1.5" stroke-linejoin="round"/>'
            % (fill(c), fill(c), c))


def g_rewind(c):
    t = 'stroke="%s" stroke-width="1.4" stroke-linejoin="round"' % c
    return ('<path d="M15 10.5 L8.2 15 L15 19.5 Z" %s %s/>'
            '<path d="M22 10.5 L15.2 15 L22 19.5 Z" %s %s/>' % (fill(c), t, fill(c), t))


def g_forward(c):
    t = 'stroke="%s" stroke-width="1.4" stroke-linejoin="round"' % c
    return ('<path d="M8 10.5 L14.8 15 L8 19.5 Z" %s %s/>'
            '<path d="M15 10.5 L21.8 15 L15 19.5 Z" %s %s/>' % (fill(c), t, fill(c), t))


def g_fullscreen(c):
    s = stroke(c, 2)
    return ('<path d="M8.5 12.5 V8.5 H12.5" %s/><path d="M17.5 8.5 H21.5 V12.5" %s/>'
            '<path d="M21.5 17.5 V21.5 H17.5" %s/><path d="M12.5 21.5 H8.5 V17.5" %s/>' % (s, s, s, s))


def g_speaker_body(c):
    return ('<path d="M7.5 12.4 H10.8 L15 8.8 V21.2 L10.8 17.6 H7.5 Z" %s stroke="%s" '
            'stroke-width="1.4" stroke-linejoin="round"/>' % (fill(c), c))


def g_speaker(c):
    return (g_speaker_body(c) + '<path d="M18 12 A4.2 4.2 0 0 1 18 18" %s/>'
            '<path d="M20.4 9.4 A7.8 7.8 0 0 1 20.4 20.6" %s/>' % (stroke(c, 1.8), stroke(c, 1.8)))


def g_speaker_off(c):
    return (g_speaker_body(c) + '<path d="M18.3 12.3 L23.3 17.3 M23.3 12.3 L18.3 17.3" %s/>'
            % stroke(c, 1.9))


def g_record(c):
    return ('<circle cx="15" cy="15" r="7.6" %s/><circle cx="15" cy="15" r="4.4" %s/>'
            % (stroke(c, 1.7), fill(RED)))


def g_recording(c):
    return ('<circle cx="15" cy="15" r="8.4" %s/><rect x="12" y="12" width="6" height="6" rx="1.2" %s/>'
            % (fill(RED), fill(WHITE)))


def g_stretch(c):
    # Fill the screen: the picture is stretched edge to edge.
    return ('<rect x="6.5" y="9" width="17" height="12" rx="1.8" %s/>'
            '<path d="M10 15 H20 M12.3 12.8 L10 15 L12.3 17.2 M17.7 12.8 L20 15 L17.7 17.2" %s/>'
            % (stroke(c, 1.6), stroke(c, 1.5)))


def g_fit(c):
    # Fit: the whole picture inside the screen, letterboxed.
    return ('<rect x="6.5" y="9" width="17" height="12" rx="1.8" %s/>'
            '<rect x="10.5" y="12.2" width="9" height="5.6" rx="0.8" %s/>' % (stroke(c, 1.6), fill(c)))


def g_wide(c):
    return ('<rect x="5" y="9.5" width="20" height="11" rx="1.8" %s/>'
            '<text x="15" y="17.3" text-anchor="middle" %s font-size="6.4" font-weight="bold" %s>16:9</text>'
            % (stroke(c, 1.6), FONT, fill(c)))


def g_close(c):
    return '<path d="M10.5 10.5 L19.5 19.5 M19.5 10.5 L10.5 19.5" %s/>' % stroke(c, 1.5)


def g_expand(c):
    return '<rect x="10.25" y="10.25" width="9.5" height="9.5" rx="1" %s/>' % stroke(c, 1.5)


def g_minimize(c):
    return '<path d="M10 15.5 H20" %s/>' % stroke(c, 1.5)


def g_list(c):
    d = "".join('<circle cx="9.3" cy="%s" r="1.5" %s/>' % (y, fill(c)) for y in (10, 15, 20))
    return d + '<path d="M13.2 10 H21.5 M13.2 15 H21.5 M13.2 20 H21.5" %s/>' % stroke(c, 2)


def g_chat(c):
    return ('<path d="M9 8.8 H21 A2.4 2.4 0 0 1 23.4 11.2 V17.6 A2.4 2.4 0 0 1 21 20 H14.2 L10.2 23.2 '
            'V20 H9 A2.4 2.4 0 0 1 6.6 17.6 V11.2 A2.4 2.4 0 0 1 9 8.8 Z" %s/>'
            '<path d="M11 14.4 H19" %s/>' % (stroke(c, 1.8), stroke(c, 1.8)))


def g_info(c):
    return ('<circle cx="15" cy="15" r="8" %s/><circle cx="15" cy="11.3" r="1.25" %s/>'
            '<path d="M15 14.3 V19.3" %s/>' % (stroke(c, 1.8), fill(c), stroke(c, 2)))


def g_search(c, w=2.0):
    return ('<circle cx="13.6" cy="13.6" r="5.4" %s/><path d="M17.6 17.6 L21.6 21.6" %s/>'
            % (stroke(c, w), stroke(c, w)))


def g_chevron_left(c):
    return '<path d="M17.2 9.5 L11.7 15 L17.2 20.5" %s/>' % stroke(c, 2.2)


def g_reload(c):
    return arc_arrow(15, 15, 6.6, -60, 230, c, 2.0, head=2.8)


def g_refresh(c):
    return (arc_arrow(15, 15, 6.6, 150, 320, c, 1.9, head=2.6)
            + arc_arrow(15, 15, 6.6, -30, 140, c, 1.9, head=2.6))


def g_cast(c):
    return ('<path d="M10.5 20.5 H8 A1.6 1.6 0 0 1 6.4 18.9 V9.6 A1.6 1.6 0 0 1 8 8 H22 '
            'A1.6 1.6 0 0 1 23.6 9.6 V18.9 A1.6 1.6 0 0 1 22 20.5 H19.5" %s/>'
            '<path d="M15 17.2 L19.3 22.6 H10.7 Z" %s stroke="%s" stroke-width="1.2" stroke-linejoin="round"/>'
            % (stroke(c, 1.7), fill(c), c))


# --------------------------------------------------------------------------
# Buttons with hover and pressed states.

def plate_circle(cx, cy, r, state, normal_ring=None, hover_fill=0.16, active=ACCENT):
    if state == "normal":
        if normal_ring:
            return '<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r - 0.75), normal_ring)
        return ""
    if state == "hover":
        ring = ('<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r - 0.75), stroke(WHITE, 1.5, 0.55))
                if normal_ring else "")
        return '<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r), fill(WHITE, hover_fill)) + ring
    return '<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r), fill(active))


STATE_SUFFIX = {"normal": "", "hover": "_hover", "active": "_active"}


def control_button(name, glyph, size=30, ring=False, states=("normal", "hover", "active")):
    """A round control bar button: bare glyph, white plate on hover, blue plate when pressed."""
    for st in states:
        c = WHITE
        op = 0.9 if st == "normal" else 1.0
        k = size / 30.0
        ring_style = stroke(WHITE, 1.5, 0.85) if ring else None
        body = plate_circle(size / 2, size / 2, size / 2 - 1, st, ring_style)
        # Glyphs of the small buttons grow a little about the centre to read well at 30 px.
        g = 1.0 if ring else 1.12
        body += ('<g transform="scale(%.4f) translate(15 15) scale(%s) translate(-15 -15)" opacity="%s">%s</g>'
                 % (k, fmt(g), fmt(op), glyph(c)))
        svg(name + STATE_SUFFIX[st], size, size, body)


def pill_button(name, w, h, icon, label, icon_cx):
    """A rounded label button (open file, open link)."""
    for st in ("normal", "hover", "active"):
        if st == "normal":
            plate = '<rect x="0.75" y="0.75" width="%s" height="%s" rx="%s" %s %s/>' % (
                fmt(w - 1.5), fmt(h - 1.5), fmt((h - 1.5) / 2), fill(WHITE, 0.06),
                'stroke="%s" stroke-opacity="0.35" stroke-width="1.5"' % WHITE)
        elif st == "hover":
            plate = '<rect x="0.75" y="0.75" width="%s" height="%s" rx="%s" %s %s/>' % (
                fmt(w - 1.5), fmt(h - 1.5), fmt((h - 1.5) / 2), fill(WHITE, 0.18),
                'stroke="%s" stroke-opacity="0.7" stroke-width="1.5"' % WHITE)
        else:
            plate = '<rect x="0" y="0" width="%s" height="%s" rx="%s" %s/>' % (w, h, fmt(h / 2), fill(ACCENT))
        body = plate + '<g transform="translate(%s %s)">%s</g>' % (fmt(icon_cx - 15), fmt(h / 2 - 15), icon(WHITE))
        body += ('<text x="%s" y="%s" %s font-size="12" %s>%s</text>'
                 % (fmt(icon_cx + 11), fmt(h / 2 + 4.2), FONT, fill(WHITE), label))
        svg(name + STATE_SUFFIX[st], w, h, body)


def g_link(c):
    return ('<g transform="rotate(-45 15 15)"><rect x="7.2" y="12" width="9" height="6" rx="3" %s/>'
            '<rect x="13.8" y="12" width="9" height="6" rx="3" %s/></g>' % (stroke(c, 1.7), stroke(c, 1.7)))


def g_folder(c):
    return ('<path d="M8 10.2 H12.8 L14.6 12 H22 A1 1 0 0 1 23 13 V20.2 A1 1 0 0 1 22 21.2 H8 '
            'A1 1 0 0 1 7 20.2 V11.2 A1 1 0 0 1 8 10.2 Z" %s/>' % stroke(c, 1.7))


def share_button(name, w, h, glyph, active_fill=ACCENT, suffixes=None, glyph_colour=WHITE):
    """A round share/favourite button on the side panel: outlined circle."""
    suffixes = suffixes or {"normal": "", "hover": "_hover", "active": "_active"}
    cx, cy, r = w / 2, h / 2, min(w, h) / 2 - 1
    for st, suffix in suffixes.items():
        if st == "normal":
            plate = '<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r - 0.5), stroke(WHITE, 1.3, 0.5))
        elif st == "hover":
            plate = ('<circle cx="%s" cy="%s" r="%s" %s/><circle cx="%s" cy="%s" r="%s" %s/>'
                     % (fmt(cx), fmt(cy), fmt(r), fill(WHITE, 0.18), fmt(cx), fmt(cy), fmt(r - 0.5),
                        stroke(WHITE, 1.3, 0.9)))
        else:
            plate = '<circle cx="%s" cy="%s" r="%s" %s/>' % (fmt(cx), fmt(cy), fmt(r), fill(active_fill))
        gc = glyph_colour(st) if callable(glyph_colour) else glyph_colour
        body = plate + '<g transform="translate(%s %s)">%s</g>' % (fmt(cx - 15), fmt(cy - 15), glyph(gc))
        svg(name + suffix, w, h, body)


def g_facebook(c):
    return ('<path d="M16.3 23.5 V15.8 H18.8 L19.2 12.9 H16.3 V11.2 C16.3 10.4 16.6 9.8 17.7 9.8 H19.3 '
            'V7.3 C19 7.3 18.1 7.2 17.1 7.2 C14.9 7.2 13.5 8.5 13.5 10.9 V12.9 H11 V15.8 H13.5 V23.5 Z" %s/>'
            % fill(c))


def g_mail(c):
    return ('<rect x="7.5" y="10" width="15" height="10.4" rx="1.6" %s/>'
            '<path d="M8.2 11 L15 16 L21.8 11" %s/>' % (stroke(c, 1.6), stroke(c, 1.6)))


HEART = ("M15 22.2 C15 22.2 8 17.8 8 13.1 C8 11 9.6 9.4 11.6 9.4 C13 9.4 14.3 10.2 15 11.4 "
         "C15.7 10.2 17 9.4 18.4 9.4 C20.4 9.4 22 11 22 13.1 C22 17.8 15 22.2 15 22.2 Z")


def g_heart_outline(c):
    return '<path d="%s" %s/>' % (HEART, stroke(c, 1.7))


def g_heart_filled(c):
    return '<path d="%s" %s stroke="%s" stroke-width="1.2" stroke-linejoin="round"/>' % (HEART, fill(c), c)


def g_plane(c):
    return ('<path d="M8.5 8.6 L23.5 15 L8.5 21.4 L10.6 15 Z" %s stroke="%s" stroke-width="1.2" '
            'stroke-linejoin="round"/><path d="M10.6 15 H15.5" %s/>' % (fill(c), c, stroke(ACCENT, 1.4)))


# --------------------------------------------------------------------------

def build_control_bar():
    control_button("btn_play", g_play, 40, ring=True)
    control_button("btn_pause", g_pause, 40, ring=True)
    for name, glyph in (("btn_stop", g_stop), ("btn_back", g_prev), ("btn_next", g_next),
                        ("btn_reward", g_rewind), ("btn_forward", g_forward),
                        ("btn_fullscreen", g_fullscreen), ("btn_speaker", g_speaker),
                        ("btn_speaker_off", g_speaker_off), ("btn_record_normal", g_record),
                        ("btn_recording_normal", g_recording), ("btn_widescreen_normal", g_wide),
                        ("btn_stretchscreen_normal", g_stretch), ("btn_fitscreen_normal", g_fit)):
        control_button(name, glyph)


def build_caption():
    for name, glyph in (("btn_close", g_close), ("btn_expand", g_expand), ("btn_minimize", g_minimize)):
        svg(name, 30, 30, glyph(WHITE))
    logo_mark("icon_title", 22)


def logo_mark(name, s, waves=True):
    """The application mark: a rounded blue tile with a play sign and a live signal."""
    k = s / 72.0
    defs = lin("tile", [(0, CYAN, 1), (0.55, ACCENT, 1), (1, "#0650C8", 1)], 0, 0, 1, 1)
    body = '<rect x="0" y="0" width="%s" height="%s" rx="%s" fill="url(#tile)"/>' % (s, s, fmt(16 * k))
    body += '<g transform="scale(%s)">' % fmt(k)
    body += '<path d="M18.5 22 L40 36 L18.5 50 Z" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="5" stroke-linejoin="round"/>'
    if waves:
        body += '<path d="M46 27.5 A12.5 12.5 0 0 1 46 44.5" %s/>' % stroke(WHITE, 4.5, 0.9)
        body += '<path d="M52 21 A21 21 0 0 1 52 51" %s/>' % stroke(WHITE, 4.5, 0.6)
    body += '</g>'
    svg(name, s, s, body, defs)


def build_side_tabs():
    glyphs = {"menu": g_list, "messenger": g_chat, "info": g_info, "search": g_search}
    for theme, t in THEMES.items():
        for tab, glyph in glyphs.items():
            base = "btn_tabs_%s_%s" % (tab, theme)
            shape = "M0.75 35 V5 A4.25 4.25 0 0 1 5 0.75 H30 A4.25 4.25 0 0 1 34.25 5 V35"
            # normal: glyph in the theme's muted icon colour
            svg(base, 35, 35, '<g transform="translate(2.5 2.5)">%s</g>' % glyph(t["icon"]))
            # hover: a soft plate, white glyph
            svg(base + "_hover", 35, 35,
                '<path d="%s Z" %s/><g transform="translate(2.5 2.5)">%s</g>'
                % (shape, fill(t["tab_hover"], 0.9), glyph(WHITE)))
            # active: the tab opens into the side panel below it
            svg(base + "_active", 35, 35,
                '<path d="%s Z" %s/><path d="%s" %s/>'
                '<g transform="translate(2.5 2.5)">%s</g>'
                % (shape, fill(t["panel_top"]), shape,
                   'fill="none" stroke="%s" stroke-opacity="%s" stroke-width="1.5"' % (
                       t["underline"], fmt(t["underline_op"])),
                   glyph(ACCENT_LIGHT if theme == "black" else CYAN)))


def build_theme_backgrounds():
    for theme, t in THEMES.items():
        # Search row field of the channel list (280 x 28 inside its 300 x 38 row).
        svg("bg_search_channel_" + theme, 280, 28,
            '<rect x="0.5" y="0.5" width="279" height="27" rx="13.5" %s stroke="%s" stroke-width="1"/>'
            % (fill(t["field"]), t["field_edge"]))
        # Message input field: top cap, stretchable middle, bottom cap (220 wide).
        w = 220
        edge = 'stroke="%s" stroke-width="1"' % t["field_edge"]
        svg("bg_search_box_%s_top" % theme, w, 5,
            '<path d="M0.5 5 V4.5 A4 4 0 0 1 4.5 0.5 H%s A4 4 0 0 1 %s 4.5 V5 Z" %s/>'
            '<path d="M0.5 5 V4.5 A4 4 0 0 1 4.5 0.5 H%s A4 4 0 0 1 %s 4.5 V5" fill="none" %s/>'
            % (fmt(w - 4.5), fmt(w - 0.5), fill(t["field"]), fmt(w - 4.5), fmt(w - 0.5), edge))
        svg("bg_search_box_" + theme, w, 20,
            '<rect x="0" y="0" width="%s" height="20" %s/>'
            '<path d="M0.5 0 V20 M%s 0 V20" fill="none" %s/>' % (w, fill(t["field"]), fmt(w - 0.5), edge))
        svg("bg_search_box_%s_bottom" % theme, w, 5,
            '<path d="M0.5 0 V0.5 A4 4 0 0 0 4.5 4.5 H%s A4 4 0 0 0 %s 0.5 V0 Z" %s/>'
            '<path d="M0.5 0 V0.5 A4 4 0 0 0 4.5 4.5 H%s A4 4 0 0 0 %s 0.5 V0" fill="none" %s/>'
            % (fmt(w - 4.5), fmt(w - 0.5), fill(t["field"]), fmt(w - 4.5), fmt(w - 0.5), edge))
        # Tab header row of the side panel.
        svg("bg_tab_" + theme, 300, 36,
            '<rect width="300" height="36" fill="url(#g)"/><rect y="35" width="300" height="1" %s/>'
            % fill(t["line"]),
            lin("g", [(0, t["panel_top"], 1), (1, t["panel_top"], 0.85)]))
        # Side panel.
        svg("bg_channellist_" + theme, 300, 600,
            '<rect width="300" height="600" fill="url(#g)"/><rect x="299" width="1" height="600" %s/>'
            % fill(t["line"]),
            lin("g", [(0, t["panel_top"], 0.96), (1, t["panel_bottom"], 0.94)]))
        # Control bar, floating over the picture.
        svg("bg_control_" + theme, 400, 80,
            '<rect x="0.5" y="0.5" width="399" height="79" rx="14" fill="url(#g)" stroke="%s" '
            'stroke-opacity="0.9" stroke-width="1"/>' % t["line"],
            lin("g", [(0, t["menu"], 0.88), (1, t["title"], 0.92)]))
        # Tabs bar below the menu bar.
        svg("bg_toolbar_" + theme, 1280, 37,
            '<rect width="1280" height="37" fill="url(#g)"/><rect y="36" width="1280" height="1" %s/>'
            % fill(t["line"]),
            lin("g", [(0, t["menu"], 1), (1, t["panel_top"], 1)]))
        # Conversation title header.
        svg("bg_inbox_title_" + theme, 296, 37,
            '<rect x="0" y="0" width="296" height="37" rx="6" %s/>'
            '<rect x="12" y="36" width="272" height="1" %s/>' % (fill(t["header"]), fill(t["glow"], 0.35)))
        # Refresh button of the conversation list.
        svg("btn_refresh_" + theme, 24, 24,
            '<g transform="translate(-3 -3)">%s</g>' % g_refresh(CYAN if theme == "blue" else "#D0D0D4"))


def build_bubbles():
    w = 196
    colours = {"blue": (ACCENT, "#0068E0"), "black": ("#2E3034", "#3C3F45")}
    for kind, (normal, pressed) in colours.items():
        for active in (False, True):
            c = pressed if active else normal
            mid = "_active_" if active else "_"
            edge = ('fill="none" stroke="%s" stroke-width="1.5"' % CYAN) if active else None
            # Own (blue) bubbles lean right: the bottom right corner is tight;
            # the partner's (black) lean left.
            rl, rr = (8, 2) if kind == "blue" else (2, 8)
            top = ('<path d="M0 9 V8 A8 8 0 0 1 8 0 H%s A8 8 0 0 1 %s 8 V9 Z" %s/>' % (w - 8, w, fill(c)))
            if edge:
                top += '<path d="M0.75 9 V8 A7.25 7.25 0 0 1 8 0.75 H%s A7.25 7.25 0 0 1 %s 8 V9" %s/>' % (
                    fmt(w - 8), fmt(w - 0.75), edge)
            svg("ico_bubble_%s%stop" % (kind, mid), w, 9, top)
            middle = '<rect width="%s" height="8" %s/>' % (w, fill(c))
            if edge:
                middle += '<path d="M0.75 0 V8 M%s 0 V8" %s/>' % (fmt(w - 0.75), edge)
            svg("ico_bubble_%s%smiddle" % (kind, mid), w, 8, middle)
            bottom = ('<path d="M0 0 V%s A%s %s 0 0 0 %s 9 H%s A%s %s 0 0 0 %s %s V0 Z" %s/>'
                      % (9 - rl, rl, rl, rl, w - rr, rr, rr, w, 9 - rr, fill(c)))
            if edge:
                bottom += ('<path d="M0.75 0 V%s A%s %s 0 0 0 %s 8.25 H%s A%s %s 0 0 0 %s %s V0" %s/>'
                           % (fmt(9 - rl), fmt(rl - 0.75), fmt(rl - 0.75), fmt(rl), fmt(w - rr),
                              fmt(rr - 0.75), fmt(rr - 0.75), fmt(w - 0.75), fmt(9 - rr), edge))
            svg("ico_bubble_%s%sbottom" % (kind, mid), w, 9, bottom)


def build_side_panel_buttons():
    # Send: a blue pill with a paper plane.
    for st in ("normal", "hover", "active"):
        c = {"normal": ACCENT, "hover": ACCENT_LIGHT, "active": ACCENT_DARK}[st]
        extra = ('<rect x="1" y="1" width="48" height="28" rx="14" %s/>' % stroke(WHITE, 1.5, 0.8)
                 if st == "hover" else "")
        dy = 1 if st == "active" else 0
        plane = g_plane(WHITE).replace(ACCENT, c)
        svg("btn_send" + STATE_SUFFIX[st], 50, 30,
            '<rect width="50" height="30" rx="15" %s/>%s<g transform="translate(10 %s)">%s</g>'
            % (fill(c), extra, dy, plane))
    share_button("btn_facebook", 35, 35, g_facebook, active_fill="#1877F2")
    share_button("btn_email", 34, 35, g_mail)
    share_button("ic_favourites_off", 35, 35, g_heart_outline, active_fill=PINK,
                 suffixes={"normal": "", "hover": "_over", "active": "_active"})
    share_button("ic_favourites_on", 35, 35, g_heart_filled, active_fill=WHITE,
                 suffixes={"normal": "", "hover": "_over", "active": "_active"},
                 glyph_colour=lambda st: PINK)
    pill_button("btn_open_link", 100, 30, g_link, "Open Link", 19)
    pill_button("btn_open_file", 100, 30, g_folder, "Open File", 19)
    control_button("btn_back_message", g_chevron_left, states=("normal", "hover"))
    for st in ("normal", "hover", "active"):
        plate = {"normal": "", "hover": '<circle cx="12" cy="12" r="11.5" %s/>' % fill(WHITE, 0.16),
                 "active": '<circle cx="12" cy="12" r="11.5" %s/>' % fill(ACCENT)}[st]
        op = 0.85 if st == "normal" else 1.0
        svg("btn_reload" + STATE_SUFFIX[st], 24, 24,
            plate + '<g transform="translate(-3 -3)" opacity="%s">%s</g>' % (fmt(op), g_reload(WHITE)))
    svg("btn_airplay", 30, 30, '<g opacity="0.9">%s</g>' % g_cast(WHITE))


def build_sliders():
    svg("img_video_seek", 200, 20, '<rect x="0" y="8" width="200" height="4" rx="2" %s/>' % fill(WHITE, 0.28))
    svg("img_video_seek_value", 200, 20, '<rect x="0" y="8" width="200" height="4" rx="2" fill="url(#g)"/>',
        lin("g", [(0, ACCENT, 1), (1, CYAN, 1)], 0, 0, 1, 0))
    svg("img_video_knoll", 20, 20,
        '<circle cx="10" cy="10" r="9.5" %s/><circle cx="10" cy="10" r="6.2" %s stroke="%s" stroke-width="2.2"/>'
        % (fill(ACCENT, 0.28), fill(WHITE), ACCENT))
    svg("img_volume_knoll", 20, 20,
        '<circle cx="10" cy="10" r="8" %s/><circle cx="10" cy="10" r="5.2" %s stroke="%s" stroke-width="1.8"/>'
        % (fill(ACCENT, 0.25), fill(WHITE), ACCENT))


def padlock(cx, top, w, h, c, shackle_w=1.4):
    """A padlock of body width w whose shackle starts at `top`, total height h."""
    body_h = h * 0.58
    body_y = top + h - body_h
    r = w * 0.32
    return ('<path d="M%s %s V%s A%s %s 0 0 1 %s %s V%s" %s/>'
            '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" %s/>' % (
                fmt(cx - r), fmt(body_y + 0.2), fmt(top + r), fmt(r), fmt(r), fmt(cx + r), fmt(top + r),
                fmt(body_y + 0.2), stroke(c, shackle_w), fmt(cx - w / 2), fmt(body_y), fmt(w), fmt(body_h),
                fmt(w * 0.15), fill(c)))


def build_list_icons():
    # Empty list: a screen with a live signal.
    svg("img_live_list", 60, 60,
        '<g opacity="0.6"><rect x="8" y="14" width="44" height="30" rx="4" %s/>'
        '<path d="M22 51 H38 M30 44 V51" %s/>'
        '<path d="M26.5 23.5 L36 29 L26.5 34.5 Z" %s stroke="%s" stroke-width="1.5" stroke-linejoin="round"/>'
        '<path d="M43 6.5 A8 8 0 0 1 50.5 14" %s/><path d="M43 1.5 A13 13 0 0 1 55.5 14" %s/></g>'
        % (stroke(WHITE, 2.5), stroke(WHITE, 2.5), fill(WHITE), WHITE, stroke(WHITE, 2), stroke(WHITE, 2)))
    # Thumbnail placeholder.
    svg("ico_channel", 42, 42,
        '<rect width="42" height="42" rx="6" fill="url(#g)"/>'
        '<circle cx="21" cy="21" r="10" %s/>'
        '<path d="M18.3 16.2 L26 21 L18.3 25.8 Z" %s stroke="%s" stroke-width="1.2" stroke-linejoin="round"/>'
        % (fill(WHITE, 0.14), fill(WHITE, 0.85), WHITE),
        lin("g", [(0, "#25334E", 1), (1, "#0A2545", 1)], 0, 0, 1, 1))
    # Lock badge shown on a protected stream's thumbnail.
    svg("channel_lock", 20, 20,
        '<circle cx="10" cy="10" r="9.5" %s/>%s' % (fill("#000000", 0.55), padlock(10, 4.2, 8, 11.2, GOLD, 1.5)))
    svg("ico_lock", 21, 12, padlock(10.5, 0.5, 8, 11, GOLD, 1.4))
    svg("ico_rate_star", 12, 12, '<path d="%s" %s stroke="%s" stroke-opacity="0.8" stroke-width="0.9" '
        'stroke-linejoin="round"/>' % (star_path(6, 6.4, 5.6, 2.4), fill("#9B9B9B", 0.35), "#B0B0B0"))
    svg("ico_rate_start_yellow", 12, 12, '<path d="%s" %s stroke="%s" stroke-width="0.9" stroke-linejoin="round"/>'
        % (star_path(6, 6.4, 5.6, 2.4), fill(GOLD), GOLD_EDGE))
    svg("ico_eye", 20, 20,
        '<path d="M2 10 C4.5 5.6 7.2 4.2 10 4.2 C12.8 4.2 15.5 5.6 18 10 C15.5 14.4 12.8 15.8 10 15.8 '
        'C7.2 15.8 4.5 14.4 2 10 Z" %s/><circle cx="10" cy="10" r="2.8" %s/>'
        % (stroke(WHITE, 1.5, 0.85), fill(WHITE, 0.85)))
    # Number of ratings: a small person.
    svg("ic_count_rate", 21, 12,
        '<circle cx="10.5" cy="3.4" r="2.7" %s/><path d="M5.5 11.6 A5 4.6 0 0 1 15.5 11.6 Z" %s/>'
        % (fill(WHITE, 0.8), fill(WHITE, 0.8)))
    svg("ico_file_recorded", 24, 24,
        '<path d="M5.5 2.5 H14.5 L19.5 7.5 V20 A1.5 1.5 0 0 1 18 21.5 H5.5 A1.5 1.5 0 0 1 4 20 V4 '
        'A1.5 1.5 0 0 1 5.5 2.5 Z" %s/><path d="M14.5 2.5 V7.5 H19.5" %s/>'
        '<circle cx="11.8" cy="14.5" r="3.6" %s/>' % (stroke(WHITE, 1.5, 0.85), stroke(WHITE, 1.5, 0.85), fill(RED)))
    svg("separator", 1, 16, '<rect width="1" height="16" %s/>' % fill(WHITE, 0.3))
    svg("ico_search", 20, 20, '<g transform="translate(-4 -4) scale(0.95)" opacity="0.75">%s</g>'
        % g_search(WHITE, 2.1))
    svg("search_clear", 12, 12,
        '<circle cx="6" cy="6" r="6" %s/><path d="M4 4 L8 8 M8 4 L4 8" %s/>'
        % (fill(WHITE, 0.35), stroke(WHITE, 1.3)))
    # Message input section.
    svg("img_message_box_bg", 300, 60, '<rect width="300" height="60" fill="url(#g)"/>',
        lin("g", [(0, "#0B111C", 0.82), (1, "#05080F", 0.9)]))
    svg("img_message_box_bg_border", 300, 2,
        '<rect width="300" height="1" %s/><rect y="1" width="300" height="1" %s/>'
        % (fill(ACCENT, 0.6), fill("#000000", 0.35)))


def build_disc():
    c = 130
    defs = (lin("label", [(0, CYAN, 1), (0.6, ACCENT, 1), (1, "#0650C8", 1)], 0, 0, 1, 1)
            + rad("vinyl", c, c, 128, [(0, "#23262C", 1), (0.7, "#15171B", 1), (1, "#0C0D10", 1)]))
    body = '<circle cx="%d" cy="%d" r="128" fill="url(#vinyl)" stroke="#3A3D44" stroke-width="2"/>' % (c, c)
    for r in range(56, 122, 7):
        body += '<circle cx="%d" cy="%d" r="%d" %s/>' % (c, c, r, stroke(WHITE, 0.8, 0.06))
    # Two light sheens so the turning is visible.
    for a in (-60, 120):
        a0, a1 = math.radians(a - 14), math.radians(a + 14)
        body += '<path d="M%d %d L%s %s A124 124 0 0 1 %s %s Z" %s/>' % (
            c, c, fmt(c + 124 * math.cos(a0)), fmt(c + 124 * math.sin(a0)),
            fmt(c + 124 * math.cos(a1)), fmt(c + 124 * math.sin(a1)), fill(WHITE, 0.07))
    body += '<circle cx="%d" cy="%d" r="46" fill="url(#label)"/>' % (c, c)
    body += '<circle cx="%d" cy="%d" r="40" %s/>' % (c, c, stroke(WHITE, 1, 0.35))
    body += ('<path d="M125 97 L141 106 L125 115 Z" %s stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
             % (fill(WHITE), WHITE))
    body += '<circle cx="%d" cy="%d" r="5" fill="#0C0D10" stroke="#FFFFFF" stroke-opacity="0.6" stroke-width="1.5"/>' % (c, c)
    svg("disc_ico", 260, 260, body, defs)


def build_window_backgrounds():
    w, h = 1920, 1080
    waves = [
        ("M0 780 C380 650 760 930 1160 800 C1500 690 1720 640 1920 700 V1080 H0 Z", 0.035),
        ("M0 880 C420 780 820 1010 1240 900 C1560 820 1760 800 1920 840 V1080 H0 Z", 0.04),
        ("M0 250 C500 120 900 360 1400 210 C1640 140 1820 120 1920 130 V0 H0 Z", 0.025),
    ]
    # Blue: deep navy with a cyan glow.
    defs = (lin("base", [(0, "#062656", 1), (0.55, "#001333", 1), (1, "#000A1A", 1)], 0, 0, 1, 1)
            + rad("g1", 1450, 260, 950, [(0, ACCENT, 0.38), (1, ACCENT, 0)])
            + rad("g2", 260, 1020, 820, [(0, CYAN, 0.16), (1, CYAN, 0)]))
    body = ('<rect width="%d" height="%d" fill="url(#base)"/><rect width="%d" height="%d" fill="url(#g1)"/>'
            '<rect width="%d" height="%d" fill="url(#g2)"/>' % (w, h, w, h, w, h))
    for d, op in waves:
        body += '<path d="%s" %s/>' % (d, fill(CYAN, op))
    body += '<path d="M0 700 C420 560 800 860 1200 730 C1540 620 1760 580 1920 620" %s/>' % stroke(CYAN, 2, 0.12)
    svg("bg1_2x", w, h, body, defs)
    # Dark: graphite with a faint blue light.
    defs = (lin("base", [(0, "#2C2D31", 1), (0.5, "#1B1B1E", 1), (1, "#111113", 1)], 0, 0, 1, 1)
            + rad("g1", 1450, 260, 950, [(0, "#4A4D55", 0.45), (1, "#4A4D55", 0)])
            + rad("g2", 260, 1020, 820, [(0, ACCENT, 0.08), (1, ACCENT, 0)]))
    body = ('<rect width="%d" height="%d" fill="url(#base)"/><rect width="%d" height="%d" fill="url(#g1)"/>'
            '<rect width="%d" height="%d" fill="url(#g2)"/>' % (w, h, w, h, w, h))
    for d, op in waves:
        body += '<path d="%s" %s/>' % (d, fill(WHITE, op * 0.8))
    body += '<path d="M0 700 C420 560 800 860 1200 730 C1540 620 1760 580 1920 620" %s/>' % stroke(WHITE, 2, 0.07)
    svg("bg2_2x", w, h, body, defs)


def build_dialog_pictures():
    logo_mark("app_logo", 72)
    # Maker's logo: a hexagon mark and the "QNB" word.
    hexa = " L".join("%s %s" % (fmt(17 + 14 * math.cos(math.radians(a))), fmt(17 + 14 * math.sin(math.radians(a))))
                     for a in range(-90, 270, 60))
    svg("maker_logo", 96, 34,
        '<path d="M%s Z" fill="url(#g)" stroke="url(#g)" stroke-width="3" stroke-linejoin="round"/>'
        '<text x="17" y="22.3" text-anchor="middle" %s font-size="15" font-weight="bold" %s>Q</text>'
        '<text x="35" y="24" %s font-size="19" font-weight="bold" %s>QNB</text>'
        % (hexa, FONT, fill(WHITE), FONT, fill(ACCENT)),
        lin("g", [(0, CYAN, 1), (1, ACCENT, 1)], 0, 0, 1, 1))
    # Account picture: a person on a blue disc.
    svg("account_picture", 100, 100,
        '<circle cx="50" cy="50" r="49" fill="url(#g)"/>'
        '<circle cx="50" cy="39" r="16" %s/>'
        '<path d="M21 83 C24 66 36 59 50 59 C64 59 76 66 79 83 C71 91 61 95 50 95 C39 95 29 91 21 83 Z" %s/>'
        % (fill(WHITE, 0.95), fill(WHITE, 0.95)),
        lin("g", [(0, CYAN, 1), (0.6, ACCENT, 1), (1, "#0650C8", 1)], 0, 0, 1, 1))
    star = star_path(23, 23.2, 19.5, 8.4)
    svg("star_unlit", 46, 44, '<path d="%s" %s stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
        % (star, fill("#9B9B9B", 0.25), "#9B9B9B"))
    svg("star_lit", 46, 44, '<path d="%s" %s stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
        % (star, fill(GOLD), GOLD_EDGE))
    # Theme dialog preview: a miniature of the window in the blue theme.
    b = THEMES["blue"]
    svg("theme_preview", 250, 138,
        '<rect width="250" height="138" fill="url(#bg)"/><rect width="250" height="138" fill="url(#gl)"/>'
        '<rect width="250" height="12" %s/><rect y="12" width="250" height="8" %s/>'
        '<rect y="20" width="250" height="10" %s/><rect y="30" width="78" height="108" %s/>'
        '<rect x="5" y="23" width="9" height="7" rx="1.5" %s/>'
        '<rect x="118" y="112" width="100" height="18" rx="5" %s/>'
        '<circle cx="168" cy="121" r="5.5" %s/><rect x="4" y="2.5" width="7" height="7" rx="1.8" %s/>'
        '<rect x="236" y="4" width="8" height="1.4" %s/>%s'
        % (fill(b["title"]), fill(b["menu"]), fill(b["menu"]), fill(b["panel_top"], 0.92),
           fill(b["panel_top"]), fill(b["title"], 0.9), fill(ACCENT), fill(ACCENT),
           fill(WHITE, 0.8),
           "".join('<rect x="6" y="%d" width="66" height="11" rx="2" %s/>' % (36 + 15 * i, fill(WHITE, 0.07))
                   for i in range(6))),
        lin("bg", [(0, "#062656", 1), (0.55, "#001333", 1), (1, "#000A1A", 1)], 0, 0, 1, 1)
        + rad("gl", 190, 40, 130, [(0, ACCENT, 0.4), (1, ACCENT, 0)]))


def main():
    build_window_backgrounds()
    build_theme_backgrounds()
    build_side_tabs()
    build_bubbles()
    build_control_bar()
    build_side_panel_buttons()
    build_caption()
    build_sliders()
    build_list_icons()
    build_disc()
    build_dialog_pictures()

    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".svg") and old[:-4] not in files:
            os.remove(os.path.join(OUT, old))
    for name, text in sorted(files.items()):
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(ASSETS, "tarvox_assets.qrc"), "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE RCC>\n<!-- Written by tools/generate_svgs.py -->\n<RCC version=\"1.0\">\n")
        f.write("  <qresource prefix=\"/tarvox/images\">\n")
        for name in sorted(files):
            f.write("    <file alias=\"%s.svg\">svg/%s.svg</file>\n" % (name, name))
        f.write("  </qresource>\n</RCC>\n")
    print("wrote %d images" % len(files))


if __name__ == "__main__":
    main()
