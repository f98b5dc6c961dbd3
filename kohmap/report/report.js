// The page of `kohmap report`: draws the map's pictures from the data the
// program wrote into the element #report-data, and links them. Plain
// JavaScript, nothing fetched.
//
// Every picture is a panel: a .plot holding the units and an overlay with
// the markers. Maps of up to SMALL_UNITS units draw one SVG element per unit
// (data-unit="INDEX"); larger maps draw each panel on a canvas, find the
// unit under the pointer from its position, and carry data-unit on the
// panel's two markers (the unit pointed at, the unit selected), so the page
// stays light and quick for 256 x 256 units.
(function () {
  'use strict';

  var SMALL_UNITS = 4096;
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var NO_VALUE = '#cccccc';

  var data = JSON.parse(document.getElementById('report-data').textContent);
  var rows = data.grid[0];
  var cols = data.grid.length > 1 ? data.grid[1] : 1;
  var units = data.units;
  var hexagonal = data.topology === 'hexagonal';
  var small = units <= SMALL_UNITS;
  var weights = decodeFloat32(data.weights);
  var umatrix = decodeFloat32(data.umatrix);
  var panels = [];
  var hovered = -1;
  var selected = -1;

  // --- Numbers and colours -------------------------------------------------

  function decodeFloat32(text) {
    var bytes = atob(text);
    var buffer = new ArrayBuffer(bytes.length);
    var view = new Uint8Array(buffer);
    for (var i = 0; i < bytes.length; ++i) view[i] = bytes.charCodeAt(i);
    var values = new DataView(buffer);
    var out = new Float64Array(bytes.length / 4);
    for (var k = 0; k < out.length; ++k) out[k] = values.getFloat32(4 * k, true);
    return out;
  }

  // A number rounded for reading: four significant digits, no exponent for
  // ordinary magnitudes, and 0 for anything that small against `scale`.
  function readable(v, scale) {
    if (!isFinite(v)) return String(v);
    if (scale !== undefined && Math.abs(v) < 1e-9 * Math.max(Math.abs(scale), 1e-300)) v = 0;
    if (v === 0) return '0';
    var a = Math.abs(v);
    if (a >= 1e-3 && a < 1e6) return String(Number(v.toPrecision(4)));
    return v.toExponential(2);
  }

  function parseHex(c) {
    return [parseInt(c.substr(1, 2), 16), parseInt(c.substr(3, 2), 16), parseInt(c.substr(5, 2), 16)];
  }
  var anchors = data.viridis.map(parseHex);

  // The viridis colour at t in [0, 1], in the 255 levels the SVG pictures use.
  var levels = [];
  function viridis(t) {
    var level = Math.round(Math.min(Math.max(t, 0), 1) * 254);
    if (!levels[level]) levels[level] = viridisLevel(level / 254);
    return levels[level];
  }

  function viridisLevel(t) {
    var x = t * (anchors.length - 1);
    var k = Math.min(Math.floor(x), anchors.length - 2);
    var f = x - k;
    var a = anchors[k];
    var b = anchors[k + 1];
    var c = [0, 1, 2].map(function (i) { return Math.round(a[i] + (b[i] - a[i]) * f); });
    return 'rgb(' + c[0] + ',' + c[1] + ',' + c[2] + ')';
  }

  // The red, green and blue of a colour written "#rrggbb" or "rgb(r,g,b)".
  var rgbCache = {};
  function rgbOf(colour) {
    var rgb = rgbCache[colour];
    if (!rgb) {
      rgb = colour.charAt(0) === '#' ? parseHex(colour) : colour.slice(4, -1).split(',').map(Number);
      rgbCache[colour] = rgb;
    }
    return rgb;
  }

  function range(values, use) {
    var low = Infinity;
    var high = -Infinity;
    for (var u = 0; u < values.length; ++u) {
      if (!isFinite(values[u]) || (use && !use(u))) continue;
      low = Math.min(low, values[u]);
      high = Math.max(high, values[u]);
    }
    return low <= high ? [low, high] : null;
  }

  function scaleColours(values, use) {
    var r = range(values, use);
    var out = new Array(values.length);
    for (var u = 0; u < values.length; ++u) {
      if (!r || !isFinite(values[u]) || (use && !use(u))) out[u] = NO_VALUE;
      else out[u] = viridis(r[1] > r[0] ? (values[u] - r[0]) / (r[1] - r[0]) : 0.5);
    }
    return { colours: out, range: r };
  }

  // --- The grid ---------------------------------------------------------------

  function coordinates(u) {
    return data.grid.length > 1 ? [Math.floor(u / cols), u % cols] : [u];
  }

  // A unit's centre with cells of width s: X (coord0) down, Y (coord1)
  // across; on a hexagonal grid odd rows move half a cell across and rows lie
  // sqrt(3)/2 cells apart.
  function centre(u, s) {
    var X = Math.floor(u / cols);
    var Y = u % cols;
    if (!hexagonal) return [(Y + 0.5) * s, (X + 0.5) * s];
    return [(Y + 0.5 + (X % 2) * 0.5) * s, X * s * Math.sqrt(3) / 2 + s / Math.sqrt(3)];
  }

  function extent(s) {
    if (!hexagonal) return [cols * s, rows * s];
    return [(cols + (rows > 1 ? 0.5 : 0)) * s, (rows - 1) * s * Math.sqrt(3) / 2 + 2 * s / Math.sqrt(3)];
  }

  function hexagonPoints(u, s) {
    var c = centre(u, s);
    var r = s / Math.sqrt(3);
    var points = [];
    for (var k = 0; k < 6; ++k) {
      var angle = Math.PI / 6 + k * Math.PI / 3;
      points.push([c[0] + r * Math.cos(angle), c[1] - r * Math.sin(angle)]);
    }
    return points;
  }

  function pointsText(points) {
    return points.map(function (p) { return p[0].toFixed(2) + ',' + p[1].toFixed(2); }).join(' ');
  }

  // The unit whose cell holds the point (x, y), or -1.
  function unitAt(x, y, s) {
    var X;
    var Y;
    if (!hexagonal) {
      X = Math.floor(y / s);
      Y = Math.floor(x / s);
      return X >= 0 && X < rows && Y >= 0 && Y < cols ? X * cols + Y : -1;
    }
    var best = -1;
    var bestDistance = Infinity;
    var row = Math.round((y - s / Math.sqrt(3)) / (s * Math.sqrt(3) / 2));
    for (X = row - 1; X <= row + 1; ++X) {
      if (X < 0 || X >= rows) continue;
      Y = Math.round(x / s - 0.5 - (X % 2) * 0.5);
      for (var dY = -1; dY <= 1; ++dY) {
        if (Y + dY < 0 || Y + dY >= cols) continue;
        var c = centre(X * cols + Y + dY, s);
        var d = (c[0] - x) * (c[0] - x) + (c[1] - y) * (c[1] - y);
        if (d < bestDistance) {
          bestDistance = d;
          best = X * cols + Y + dY;
        }
      }
    }
    return bestDistance <= (s / Math.sqrt(3)) * (s / Math.sqrt(3)) ? best : -1;
  }

  function svgElement(name, attributes) {
    var e = document.createElementNS(SVG_NS, name);
    for (var key in attributes) e.setAttribute(key, attributes[key]);
    return e;
  }

  function unitShape(u, s, attributes) {
    if (hexagonal) {
      attributes.points = pointsText(hexagonPoints(u, s));
      return svgElement('polygon', attributes);
    }
    var c = centre(u, s);
    attributes.x = (c[0] - s / 2).toFixed(2);
    attributes.y = (c[1] - s / 2).toFixed(2);
    attributes.width = s.toFixed(2);
    attributes.height = s.toFixed(2);
    return svgElement('rect', attributes);
  }

  // --- Panels -------------------------------------------------------------------

  // A panel of one colour per unit. `box` is the side in pixels the grid
  // should about fill; `note` a function giving the status text of a unit.
  function addPanel(container, id, title, colours, box, note) {
    var s = Math.max(box / Math.max(rows, cols), small ? 2 : 0.5);
    var size = extent(s);
    var figure = document.createElement('figure');
    figure.className = 'panel' + (small ? '' : ' big');
    figure.id = id;
    var caption = document.createElement('figcaption');
    caption.textContent = title;
    caption.title = title;
    figure.appendChild(caption);
    var plot = document.createElement('div');
    plot.className = 'plot';
    plot.style.width = Math.ceil(size[0]) + 'px';
    plot.style.height = Math.ceil(size[1]) + 'px';
    figure.appendChild(plot);
    var panel = { id: id, s: s, elements: null, markers: {}, note: note };
    if (small) {
      var svg = svgElement('svg', { width: Math.ceil(size[0]), height: Math.ceil(size[1]), class: 'units' });
      panel.elements = new Array(units);
      for (var u = 0; u < units; ++u) {
        var shape = unitShape(u, s, { class: 'unit', fill: colours[u], 'data-unit': u });
        panel.elements[u] = shape;
        svg.appendChild(shape);
      }
      plot.appendChild(svg);
    } else {
      plot.appendChild(drawCanvas(colours, s, size));
    }
    var overlay = svgElement('svg', { class: 'overlay', width: Math.ceil(size[0]), height: Math.ceil(size[1]) });
    ['highlight', 'selected'].forEach(function (kind) {
      var marker = hexagonal ? svgElement('polygon', { class: 'marker' }) : svgElement('rect', { class: 'marker' });
      overlay.appendChild(marker);
      panel.markers[kind] = marker;
    });
    plot.appendChild(overlay);
    plot.addEventListener('mousemove', function (event) { hover(pointed(panel, plot, event)); });
    plot.addEventListener('mouseleave', function () { hover(-1); });
    plot.addEventListener('click', function (event) {
      var u = pointed(panel, plot, event);
      if (u >= 0) select(u);
    });
    container.appendChild(figure);
    panels.push(panel);
    return figure;
  }

  // A raster of the panel: one pixel a unit scaled up by the browser on a
  // rectangular grid, one path per colour on a hexagonal one.
  function drawCanvas(colours, s, size) {
    var canvas = document.createElement('canvas');
    canvas.style.width = Math.ceil(size[0]) + 'px';
    canvas.style.height = Math.ceil(size[1]) + 'px';
    var u;
    if (!hexagonal) {
      canvas.width = cols;
      canvas.height = rows;
      var context = canvas.getContext('2d');
      var image = context.createImageData(cols, rows);
      for (u = 0; u < units; ++u) {
        var rgb = rgbOf(colours[u]);
        image.data[4 * u] = rgb[0];
        image.data[4 * u + 1] = rgb[1];
        image.data[4 * u + 2] = rgb[2];
        image.data[4 * u + 3] = 255;
      }
      context.putImageData(image, 0, 0);
      return canvas;
    }
    canvas.width = Math.ceil(size[0]);
    canvas.height = Math.ceil(size[1]);
    var hexContext = canvas.getContext('2d');
    var byColour = {};
    for (u = 0; u < units; ++u) (byColour[colours[u]] = byColour[colours[u]] || []).push(u);
    Object.keys(byColour).forEach(function (colour) {
      hexContext.fillStyle = colour;
      hexContext.beginPath();
      byColour[colour].forEach(function (v) {
        var p = hexagonPoints(v, s);
        hexContext.moveTo(p[0][0], p[0][1]);
        for (var k = 1; k < 6; ++k) hexContext.lineTo(p[k][0], p[k][1]);
        hexContext.closePath();
      });
      hexContext.fill();
    });
    return canvas;
  }

  function pointed(panel, plot, event) {
    if (panel.elements) {
      var target = event.target.closest('[data-unit]');
      return target ? Number(target.getAttribute('data-unit')) : -1;
    }
    var box = plot.getBoundingClientRect();
    return unitAt(event.clientX - box.left, event.clientY - box.top, panel.s);
  }

  function placeMarker(panel, kind, u) {
    var marker = panel.markers[kind];
    if (u < 0) {
      marker.classList.remove(kind);
      marker.removeAttribute('data-unit');
      return;
    }
    var s = panel.s;
    if (hexagonal) {
      marker.setAttribute('points', pointsText(hexagonPoints(u, s)));
    } else {
      var c = centre(u, s);
      var side = Math.max(s, 4);
      marker.setAttribute('x', (c[0] - side / 2).toFixed(2));
      marker.setAttribute('y', (c[1] - side / 2).toFixed(2));
      marker.setAttribute('width', side.toFixed(2));
      marker.setAttribute('height', side.toFixed(2));
    }
    marker.setAttribute('data-unit', u);
    marker.classList.add(kind);
  }

  // Marks unit u (or nothing, for -1) as `kind` in every panel.
  function mark(kind, previous, u) {
    panels.forEach(function (panel) {
      if (panel.elements && previous >= 0) panel.elements[previous].classList.remove(kind);
      if (panel.elements && u >= 0) panel.elements[u].classList.add(kind);
      placeMarker(panel, kind, u);
    });
  }

  function hover(u) {
    if (u === hovered) return;
    mark('highlight', hovered, u);
    hovered = u;
    document.getElementById('status').textContent = u < 0 ? '\u00a0' : describe(u);
  }

  function select(u) {
    mark('selected', selected, u);
    selected = u;
    showDetails(u);
  }

  function describe(u) {
    var text = 'unit ' + u + ' at (' + coordinates(u).join(', ') + ')';
    if (data.hits) text += ', ' + data.hits[u] + (data.hits[u] === 1 ? ' row' : ' rows');
    if (data.labels) {
      var m = majority(u);
      if (m >= 0) text += ', mostly ' + data.labels.names[m];
    }
    return text;
  }

  // --- Colour scales and legends ------------------------------------------------

  function addScale(figure, r, name) {
    var scale = document.createElement('div');
    scale.className = 'scale';
    var low = document.createElement('span');
    var bar = document.createElement('span');
    var high = document.createElement('span');
    bar.className = 'bar';
    bar.style.background = 'linear-gradient(to right, ' + data.viridis.join(', ') + ')';
    var magnitude = r ? Math.max(Math.abs(r[0]), Math.abs(r[1])) : 0;
    low.textContent = r ? readable(r[0], magnitude) : '';
    high.textContent = r ? readable(r[1], magnitude) : '';
    scale.appendChild(low);
    scale.appendChild(bar);
    scale.appendChild(high);
    if (r && r[0] === r[1]) high.textContent = '(every unit)';
    if (name) {
      var label = document.createElement('span');
      label.className = 'name';
      label.textContent = name;
      scale.appendChild(label);
    }
    figure.appendChild(scale);
  }

  function labelColour(k) {
    var palette = data.palette;
    return palette[k % palette.length];
  }

  // The index of unit u's majority label in data.labels.names, -1 for none.
  function majority(u) {
    return data.labels.majority[u];
  }

  function addLegend(figure) {
    var names = data.labels.names;
    var list = document.createElement('ul');
    list.className = 'legend';
    names.forEach(function (name, k) {
      var item = document.createElement('li');
      var swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = labelColour(k);
      var text = document.createElement('span');
      text.className = 'text';
      text.textContent = name;
      item.title = name;
      item.appendChild(swatch);
      item.appendChild(text);
      list.appendChild(item);
    });
    var none = document.createElement('li');
    none.innerHTML = '<span class="swatch" style="background:' + NO_VALUE + '"></span><span class="text">no rows</span>';
    list.appendChild(none);
    figure.appendChild(list);
    if (names.length > data.palette.length) {
      var note = document.createElement('p');
      note.className = 'legend-note';
      note.textContent = names.length + ' labels share ' + data.palette.length +
        ' colours: colours repeat; click a unit to read its labels.';
      figure.appendChild(note);
    }
  }

  // --- Facts and details ------------------------------------------------------

  function addRow(table, name, value) {
    var row = table.insertRow();
    var th = document.createElement('th');
    th.textContent = name;
    row.appendChild(th);
    row.insertCell().textContent = value;
  }

  function showFacts() {
    var facts = document.getElementById('facts');
    addRow(facts, 'file', data.file);
    addRow(facts, 'format', data.format);
    if (data.title) addRow(facts, 'title', data.title);
    addRow(facts, 'grid', data.grid.join(' \u00d7 ') + ' (' + data.grid.length +
      (data.grid.length === 1 ? ' dimension)' : ' dimensions)'));
    addRow(facts, 'topology', data.topology + (data.toroidal ? ', toroidal' : ''));
    addRow(facts, 'units', String(units));
    addRow(facts, 'inputs', data.inputs + ': ' + data.inputNames.join(', '));
    var quality = document.getElementById('quality');
    if (!data.quality) {
      document.getElementById('quality-title').textContent = 'No data';
      addRow(quality, '', 'Give a data file to see the quality measures, hits and labels.');
      return;
    }
    var q = data.quality;
    addRow(quality, 'data', q.data);
    addRow(quality, 'rows', String(q.rows));
    addRow(quality, 'quantization error', readable(q.quantization_error) + ' (mean Euclidean distance to the winner)');
    addRow(quality, 'mean squared distance', readable(q.mean_squared_distance));
    addRow(quality, 'topographic error', readable(q.topographic_error) + ' (' + q.topographic_errors +
      ' rows; adjacency ' + q.adjacency + ')');
    if (q.label_purity !== undefined) addRow(quality, 'label purity', readable(q.label_purity));
    var hit = 0;
    for (var u = 0; u < units; ++u) if (data.hits[u] > 0) ++hit;
    addRow(quality, 'units hit', hit + ' of ' + units);
  }

  function weightChart(u) {
    var width = 300;
    var track = 150;
    var lineHeight = 16;
    var svg = svgElement('svg', { class: 'weights', width: width, height: data.inputs * lineHeight + 4 });
    for (var i = 0; i < data.inputs; ++i) {
      var y = i * lineHeight + 2;
      var w = weights[u * data.inputs + i];
      var r = data.weightRange[i];
      var t = r[1] > r[0] ? (w - r[0]) / (r[1] - r[0]) : 0.5;
      var name = svgElement('text', { x: 0, y: y + 11 });
      name.textContent = data.inputNames[i].length > 14 ? data.inputNames[i].slice(0, 13) + '\u2026' : data.inputNames[i];
      svg.appendChild(name);
      svg.appendChild(svgElement('rect', { class: 'track', x: 90, y: y + 2, width: track, height: 10 }));
      svg.appendChild(svgElement('rect', { class: 'value', x: 90, y: y + 2, width: (Math.max(t, 0) * track).toFixed(2), height: 10 }));
      var value = svgElement('text', { x: 90 + track + 6, y: y + 11 });
      value.textContent = readable(w, Math.max(Math.abs(r[0]), Math.abs(r[1])));
      svg.appendChild(value);
      var title = svgElement('title', {});
      title.textContent = data.inputNames[i] + ': ' + readable(w) + ' (map range ' + readable(r[0]) + ' to ' + readable(r[1]) + ')';
      svg.appendChild(title);
    }
    return svg;
  }

  function showDetails(u) {
    var box = document.getElementById('unit-details');
    box.textContent = '';
    box.setAttribute('data-unit', u);
    var heading = document.createElement('h3');
    heading.textContent = 'Unit ' + u;
    box.appendChild(heading);
    var list = document.createElement('dl');
    function entry(name, value, key) {
      var dt = document.createElement('dt');
      dt.textContent = name;
      var dd = document.createElement('dd');
      dd.textContent = value;
      dd.className = key;
      list.appendChild(dt);
      list.appendChild(dd);
    }
    entry('index', String(u), 'index');
    entry('coordinates', coordinates(u).join(', '), 'coordinates');
    entry('U-matrix', readable(umatrix[u]), 'umatrix');
    if (data.hits) entry('hits', String(data.hits[u]), 'hits');
    if (data.labels) {
      var counts = data.labels.units[u].map(function (e) { return data.labels.names[e[0]] + ': ' + e[1]; });
      entry('labels', counts.length ? counts.join(', ') : 'none', 'labels');
    }
    box.appendChild(list);
    var caption = document.createElement('p');
    caption.className = 'hint';
    caption.textContent = 'Weights, each against its input\u2019s range over the map:';
    box.appendChild(caption);
    box.appendChild(weightChart(u));
  }

  // --- The page -----------------------------------------------------------------

  showFacts();
  var main = document.getElementById('main-panels');
  var u;
  var result = scaleColours(umatrix);
  var figure = addPanel(main, 'panel-umatrix', 'U-matrix: mean distance to grid neighbours', result.colours, 320);
  addScale(figure, result.range, 'adjacency ' + data.adjacency);
  if (data.hits) {
    result = scaleColours(data.hits, function (v) { return data.hits[v] > 0; });
    figure = addPanel(main, 'panel-hits', 'Hits: data rows won by each unit', result.colours, 320);
    addScale(figure, result.range, 'rows; grey: none');
  }
  if (data.labels) {
    var colours = new Array(units);
    for (u = 0; u < units; ++u) {
      var m = majority(u);
      colours[u] = m < 0 ? NO_VALUE : labelColour(m);
    }
    figure = addPanel(main, 'panel-labels', 'Majority label of each unit', colours, 320);
    addLegend(figure);
  }
  var components = document.getElementById('component-panels');
  for (var i = 0; i < data.inputs; ++i) {
    var plane = new Float64Array(units);
    for (u = 0; u < units; ++u) plane[u] = weights[u * data.inputs + i];
    result = scaleColours(plane);
    figure = addPanel(components, 'panel-input-' + (i + 1), data.inputNames[i], result.colours, 150);
    addScale(figure, result.range, '');
  }
}());
