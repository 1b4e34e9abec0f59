// Imported by both page scripts so that the shared font faces end up in one
// style sheet both pages load.
import './styles/fonts-shared.css';

export const FONT_FAMILIES = ['IBM Plex Sans Arabic', 'IBM Plex Sans'] as const;
