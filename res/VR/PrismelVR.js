// Interactive turntable viewer: shows one frame of a grid of pre-rendered views (columns turn
// about the vertical axis, rows change the inclination) and lets the user turn the object by
// dragging, with damping, wrap-around, zoom limits, full screen and touch.
(function () {
"use strict";

function clamp(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v); }
function wrap(v, n) { return ((v % n) + n) % n; }

function prismelVR(nameOfDiv, folderName, imageWidth, imageHeight, backgroundColor, uCount, vCount,
                   uWrap, vWrap, uMouseSensitivity, vMouseSensitivity, uStartIndex, vStartIndex,
                   minZoom, maxZoom, rotationDamping, windowResizable, addResizableGUIButton,
                   addPlayGUIButton, imageExtension, showLoading, loadingIcon, allowFullscreen) {
    var self = this;
    var host = document.getElementById(nameOfDiv);
    if (!host) { return; }
    uCount = Math.max(1, uCount | 0);
    vCount = Math.max(1, vCount | 0);
    var base = encodeURIComponent(folderName) + "/";
    var filesUrl = base + "files/";

    var resizable = !!windowResizable;
    var u = clamp(uStartIndex | 0, 0, uCount - 1), v = clamp(vStartIndex | 0, 0, vCount - 1);
    var velU = 0, velV = 0, zoom = 1, playing = false;
    var dragging = false, lastX = 0, lastY = 0, lastMove = 0, pinchDistance = 0;
    var images = new Array(uCount * vCount), loaded = 0, total = uCount * vCount;

    host.style.position = "relative";
    host.style.overflow = "hidden";
    host.style.background = backgroundColor;
    host.style.cursor = "grab";
    host.style.touchAction = "none";

    var canvas = document.createElement("canvas");
    canvas.style.display = "block";
    canvas.style.width = "100%";
    canvas.style.height = "100%";
    host.appendChild(canvas);
    var ctx = canvas.getContext("2d");

    var overlay = null, bar = null;
    if (showLoading) {
        overlay = document.createElement("div");
        overlay.style.cssText = "position:absolute;left:0;top:0;right:0;bottom:0;display:flex;" +
            "flex-direction:column;align-items:center;justify-content:center;background:" + backgroundColor;
        var logo = document.createElement("img");
        logo.src = loadingIcon ? filesUrl + encodeURIComponent(loadingIcon) : filesUrl + "pr_logo.png";
        logo.style.maxWidth = "40%";
        logo.style.maxHeight = "40%";
        overlay.appendChild(logo);
        var track = document.createElement("div");
        track.style.cssText = "width:40%;height:4px;margin-top:12px;background:rgba(0,0,0,0.15)";
        bar = document.createElement("div");
        bar.style.cssText = "width:0;height:100%;background:rgba(0,0,0,0.55)";
        track.appendChild(bar);
        overlay.appendChild(track);
        host.appendChild(overlay);
    }

    function button(icon, title, onClick) {
        var b = document.createElement("img");
        b.src = filesUrl + icon;
        b.title = title;
        b.style.cssText = "position:absolute;bottom:8px;width:32px;height:32px;cursor:pointer;opacity:0.8";
        b.addEventListener("click", function (e) { e.stopPropagation(); onClick(b); });
        b.addEventListener("mousedown", function (e) { e.stopPropagation(); });
        b.addEventListener("touchstart", function (e) { e.stopPropagation(); }, { passive: true });
        host.appendChild(b);
        return b;
    }
    var right = 8;
    if (addResizableGUIButton) {
        var sizeButton = button(resizable ? "GoFixedSizeIcon.png" : "GoFullScreenIcon.png", "Size", function (b) {
            resizable = !resizable;
            b.src = filesUrl + (resizable ? "GoFixedSizeIcon.png" : "GoFullScreenIcon.png");
            layout();
        });
        sizeButton.style.right = right + "px";
        right += 40;
    }
    if (addPlayGUIButton) {
        var playButton = button("play_arrow.png", "Play", function () { playing = !playing; });
        playButton.style.right = right + "px";
    }

    function layout() {
        var w, h;
        if (resizable || document.fullscreenElement === host) {
            w = window.innerWidth; h = window.innerHeight;
            if (document.fullscreenElement !== host) {
                // Keep the frames' proportions inside the window.
                var s = Math.min(w / imageWidth, h / imageHeight);
                w = Math.floor(imageWidth * s); h = Math.floor(imageHeight * s);
            }
        } else {
            w = imageWidth; h = imageHeight;
        }
        host.style.width = w + "px";
        host.style.height = h + "px";
        var ratio = window.devicePixelRatio || 1;
        canvas.width = Math.round(w * ratio);
        canvas.height = Math.round(h * ratio);
        draw();
    }

    function frameIndex() { return Math.round(v) * uCount + Math.round(u); }
    function draw() {
        var img = images[frameIndex()];
        ctx.fillStyle = backgroundColor;
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        if (!img || !img.complete || !img.naturalWidth) { return; }
        var s = Math.min(canvas.width / img.naturalWidth, canvas.height / img.naturalHeight) * zoom;
        var w = img.naturalWidth * s, h = img.naturalHeight * s;
        ctx.drawImage(img, (canvas.width - w) / 2, (canvas.height - h) / 2, w, h);
    }

    function place(du, dv) {
        u += du; v += dv;
        if (uWrap) { u = wrap(u, uCount); } else { u = clamp(u, 0, uCount - 1); }
        if (vWrap) { v = wrap(v, vCount); } else { v = clamp(v, 0, vCount - 1); }
        if (Math.round(u) >= uCount) { u = uWrap ? 0 : uCount - 1; }
        if (Math.round(v) >= vCount) { v = vWrap ? 0 : vCount - 1; }
        draw();
    }

    function setZoom(z) { zoom = clamp(z, Math.min(minZoom, 1), Math.max(maxZoom, 1)); draw(); }

    // Frames load in a spiral from the start frame outwards, so that the first view comes soon.
    function load() {
        var order = [];
        for (var d = 0; d < uCount * vCount; ++d) {
            order.push(wrap(frameIndex() + d, uCount * vCount));
        }
        order.forEach(function (index) {
            var img = new Image();
            var row = Math.floor(index / uCount), column = index % uCount;
            img.onload = img.onerror = function () {
                ++loaded;
                if (bar) { bar.style.width = (100 * loaded / total) + "%"; }
                if (index === frameIndex()) { draw(); }
                if (loaded === total && overlay) { host.removeChild(overlay); overlay = null; }
            };
            img.src = base + row + "_" + column + "." + imageExtension;
            images[index] = img;
        });
    }

    function start(x, y) { dragging = true; lastX = x; lastY = y; velU = velV = 0; host.style.cursor = "grabbing"; }
    function move(x, y) {
        if (!dragging) { return; }
        var du = (x - lastX) * uMouseSensitivity, dv = (y - lastY) * vMouseSensitivity;
        lastX = x; lastY = y;
        var now = Date.now(), dt = Math.max(1, now - lastMove);
        lastMove = now;
        velU = du * Math.min(1, 16 / dt); velV = dv * Math.min(1, 16 / dt);
        place(du, dv);
    }
    function end() { dragging = false; host.style.cursor = "grab"; }

    host.addEventListener("mousedown", function (e) { e.preventDefault(); start(e.clientX, e.clientY); });
    window.addEventListener("mousemove", function (e) { move(e.clientX, e.clientY); });
    window.addEventListener("mouseup", end);
    host.addEventListener("wheel", function (e) {
        e.preventDefault();
        setZoom(zoom * (e.deltaY < 0 ? 1.1 : 1 / 1.1));
    }, { passive: false });

    function distance(t) { return Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY); }
    host.addEventListener("touchstart", function (e) {
        e.preventDefault();
        if (e.touches.length === 1) { start(e.touches[0].clientX, e.touches[0].clientY); }
        else if (e.touches.length === 2) { end(); pinchDistance = distance(e.touches); }
    }, { passive: false });
    host.addEventListener("touchmove", function (e) {
        e.preventDefault();
        if (e.touches.length === 1) { move(e.touches[0].clientX, e.touches[0].clientY); }
        else if (e.touches.length === 2 && pinchDistance > 0) {
            var d = distance(e.touches);
            setZoom(zoom * d / pinchDistance);
            pinchDistance = d;
        }
    }, { passive: false });
    host.addEventListener("touchend", function (e) { if (e.touches.length === 0) { end(); pinchDistance = 0; } });

    if (allowFullscreen) {
        host.addEventListener("dblclick", function () {
            if (document.fullscreenElement) { document.exitFullscreen(); }
            else if (host.requestFullscreen) { host.requestFullscreen(); }
        });
        document.addEventListener("fullscreenchange", layout);
    }
    window.addEventListener("resize", layout);

    // Damping: after a drag the turn slows down by the damping factor each frame.
    function tick() {
        if (playing && !dragging) {
            place(uMouseSensitivity < 0 ? 0.25 : -0.25, 0);
        } else if (!dragging && (Math.abs(velU) > 0.001 || Math.abs(velV) > 0.001)) {
            velU *= rotationDamping; velV *= rotationDamping;
            place(velU, velV);
        }
        window.requestAnimationFrame(tick);
    }

    self.setFrame = function (row, column) { u = column; v = row; place(0, 0); };
    self.frame = function () { return { row: Math.round(v), column: Math.round(u) }; };

    layout();
    load();
    window.requestAnimationFrame(tick);
}

window.prismelVR = prismelVR;
})();
