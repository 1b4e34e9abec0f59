// Print page entry: loads one print job's document and reports it ready.
document.documentElement.setAttribute('data-print-page', 'loading');
