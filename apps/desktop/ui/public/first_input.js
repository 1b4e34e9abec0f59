// Keeps what the user presses on a screen the program sent already drawn in
// its entry page, until the interface's script takes that screen over: until
// then a button does nothing, a key on it neither, and a form stays on the
// page (it is sent with method="dialog"). Typing into a field and choosing
// need nothing: the fields keep them.
// The program puts this file's text in the page right after the drawn screen,
// so it runs before the user can press anything; its hash is the file's own,
// which the page policy allows.
//
// The program also leaves the interface's script out of the drawn page's
// head and names it here (`data-entry`): it is added once the drawn screen
// has been painted in its faces and the browser is idle (it is fetched from
// the page's load on), so that its compilation and first run come after the
// screen is usable instead of before the page has loaded. The page's head
// then holds only the style the drawn screen uses, and the interface's style
// sheets named here (`data-sheets`) go in first: the script is added once
// they are in, as the screens it renders beyond the drawn one need them.
//
// The drawn screen itself stays hidden (the style's own rule) until the
// faces the page's head fetches ahead are in: see below.
(() => {
  const root = document.getElementById('root');
  if (!root || !root.hasAttribute('data-drawn')) return;
  // In order: a button's place among the screen's buttons for a press, with
  // the key for a key pressed on it (Enter, Space and Tab do their own).
  const pressed = [];
  // The drawn field or button last focused (the focus leaves it when the
  // screen is replaced, and goes where the rendered screen puts it).
  const drawn = new Set(root.querySelectorAll('input, select, textarea, button'));
  let focused = drawn.has(document.activeElement) ? document.activeElement : null;
  const indexOf = (button) => Array.prototype.indexOf.call(root.querySelectorAll('button'), button);
  const buttonOf = (event) => {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    return button && root.contains(button) && !button.disabled ? button : null;
  };
  const onClick = (event) => {
    const button = buttonOf(event);
    if (button && button.type !== 'submit') pressed.push({ index: indexOf(button) });
  };
  const onKey = (event) => {
    const button = buttonOf(event);
    if (button && !['Enter', ' ', 'Tab'].includes(event.key)) pressed.push({ index: indexOf(button), key: event.key });
  };
  const onSubmit = (event) => {
    if (!root.contains(event.target)) return;
    event.preventDefault();
    const submitter = event.submitter ?? event.target.querySelector('button[type="submit"]');
    if (submitter) pressed.push({ index: indexOf(submitter) });
  };
  const onFocus = (event) => {
    if (drawn.has(event.target)) focused = event.target;
  };
  document.addEventListener('click', onClick, true);
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('submit', onSubmit, true);
  document.addEventListener('focusin', onFocus, true);
  window.quilloraDrawnInput = {
    // What was pressed and what was focused; nothing is kept after.
    take() {
      document.removeEventListener('click', onClick, true);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('submit', onSubmit, true);
      document.removeEventListener('focusin', onFocus, true);
      return { pressed: pressed.splice(0), focused };
    },
  };
})();
// Shows the drawn screen once the faces the page's head fetches ahead are in,
// have failed, or a second has passed. Laid out before them, its text would
// be set in the system's fallback fonts, which the browser looks up for every
// size and weight it uses, and laid out again once the faces arrive; hidden
// until then, it is laid out once. The browser skips a hidden field it was
// told to focus, so that one is focused here as the screen is shown.
(() => {
  const root = document.getElementById('root');
  if (!root || !root.hasAttribute('data-drawn')) return;
  const fetched = new Set((performance.getEntriesByType?.('resource') ?? []).map((entry) => entry.name));
  const arriving = Array.from(document.querySelectorAll('link[rel="preload"][as="font"]'))
    .filter((link) => !fetched.has(link.href))
    .map(
      (link) =>
        new Promise((done) => {
          link.addEventListener('load', done, { once: true });
          link.addEventListener('error', done, { once: true });
        }),
    );
  const show = () => {
    if (root.hasAttribute('data-shown')) return;
    root.setAttribute('data-shown', '');
    const first = root.querySelector('[autofocus]');
    if (first && (document.activeElement === null || document.activeElement === document.body)) first.focus();
  };
  Promise.all(arriving).then(show);
  setTimeout(show, 1000);
})();
(() => {
  const named = document.currentScript?.dataset;
  const entry = named?.entry;
  if (!entry) return;
  const sheets = (named.sheets ?? '').split(' ').filter((href) => href !== '');
  const add = () => {
    const script = document.createElement('script');
    script.type = 'module';
    script.crossOrigin = '';
    script.src = entry;
    document.head.append(script);
  };
  // A sheet that fails to load holds the script back no more than one that loads.
  const addSheets = () =>
    Promise.all(
      sheets.map(
        (href) =>
          new Promise((done) => {
            const link = document.createElement('link');
            link.rel = 'stylesheet';
            link.crossOrigin = '';
            link.href = href;
            link.addEventListener('load', done, { once: true });
            link.addEventListener('error', done, { once: true });
            document.head.append(link);
          }),
      ),
    ).then(add);
  // Once the screen has been painted in its faces: the sheet's and the
  // script's work would else hold back the frames that show it. A page that
  // reports no paint waits a second at most.
  const painted = new Promise((done) => {
    if (performance.getEntriesByType('paint').length > 0) return done();
    new PerformanceObserver((_, observer) => {
      observer.disconnect();
      done();
    }).observe({ type: 'paint' });
    setTimeout(done, 1000);
  });
  // Fetched meanwhile, which costs the page's thread nothing: the press
  // that comes once the screen is shown then waits for less.
  const fetchAhead = () => {
    for (const [href, rel] of [[entry, 'modulepreload'], ...sheets.map((sheet) => [sheet, 'preload'])]) {
      const link = document.createElement('link');
      link.rel = rel;
      if (rel === 'preload') link.as = 'style';
      link.crossOrigin = '';
      link.href = href;
      document.head.append(link);
    }
  };
  const shown = () => {
    fetchAhead();
    Promise.all([document.fonts.ready, painted]).then(() => requestIdleCallback(addSheets, { timeout: 1000 }));
  };
  if (document.readyState === 'complete') shown();
  else addEventListener('load', shown, { once: true });
})();
